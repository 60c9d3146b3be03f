#include "link/LumoFileReceiver.h"

#include "link/LumoError.h"
#include "platform/BackgroundTask.h"
#include "platform/FileAccessHook.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tavrel {
namespace {

QString checkedDestination(const LumoFileOffer& offer, const QUrl& destination) {
    offer.validate();
    if (!destination.isLocalFile()) throw LumoError::message(QStringLiteral("保存位置无效"));
    return destination.toLocalFile();
}

QString partFileBeside(const QString& destination) {
    return QFileInfo(destination).path() + QStringLiteral("/.tavrel-") + uuidString() + QStringLiteral(".part");
}

std::shared_ptr<FileDescriptor> createExclusive(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw LumoError::message(QStringLiteral("无法创建临时文件（%1）").arg(error));
    }
    return std::make_shared<FileDescriptor>(fd);
}

LumoError verificationFailed() {
    return LumoError::message(QStringLiteral("文件大小或摘要校验失败"));
}

LumoError saveFailed(int error) {
    return LumoError::message(QStringLiteral("保存文件失败（%1）").arg(error));
}

// Blocks on the disk. The pieces are copies: the receiver may be cancelled meanwhile.
QCoro::Task<> moveOntoDestination(std::shared_ptr<FileDescriptor> file, QString temporary, QString destination) {
    return runInBackground([file = std::move(file), temporary = std::move(temporary),
                            destination = std::move(destination)] {
        if (const int error = runFileAccessHook(FileAccess::sync, file->get())) throwErrno(error);
        file->sync();
        file->close();
        if (const int error = runFileAccessHook(FileAccess::rename, temporary)) throw saveFailed(error);
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0)
            throw saveFailed(errno);
    });
}

QCoro::Task<> removeInBackground(QString path) {
    return runInBackground([path = std::move(path)] { ::unlink(QFile::encodeName(path).constData()); });
}

}  // namespace

LumoFileReceiver::LumoFileReceiver(LumoFileOffer offer, const QUrl& destination)
    : offer_(std::move(offer)),
      destination_(checkedDestination(offer_, destination)),
      temporary_(partFileBeside(destination_)),
      file_(createExclusive(temporary_)) {}

LumoFileReceiver::~LumoFileReceiver() {
    cancel();
}

QCoro::Task<> LumoFileReceiver::append(const QByteArray& chunk, quint32 sequence) {
    const bool acceptable = !committed_ && !cancelled_ && sequence == nextSequence_ &&
                            nextSequence_ < std::numeric_limits<quint32>::max() && !chunk.isEmpty() &&
                            chunk.size() <= LumoFileTransfer::chunkSize &&
                            chunk.size() <= offer_.size - received_;
    if (!acceptable) throw LumoError::message(QStringLiteral("文件分块无效或顺序错误"));
    storeAccepted();
    accepted_ = chunk;
    received_ += chunk.size();
    ++nextSequence_;
    return writes_.settled();
}

void LumoFileReceiver::storeAccepted() {
    if (accepted_.isEmpty() || !file_) return;
    const QByteArray chunk = std::exchange(accepted_, QByteArray());
    writes_.then([file = file_, chunk] { writeAll(file->get(), chunk); });
    hash_.update(chunk);
}

QCoro::Task<> LumoFileReceiver::verify(const LumoFileFinish& finish) {
    if (committed_ || finish.size != offer_.size || received_ != offer_.size) throw verificationFailed();
    storeAccepted();
    co_await writes_.settled();
    // Awaited in a statement of its own: GCC 12 loses the awaiter of a co_await nested in an
    // expression with temporaries.
    const QByteArray digest = co_await hash_.digest();
    if (LumoFileTransfer::digestString(digest) != finish.sha256) throw verificationFailed();
    verified_ = true;
}

QCoro::Task<> LumoFileReceiver::commit() {
    if (committed_ || !verified_ || cancelled_) throw verificationFailed();
    // In statements of their own, as GCC 12 needs (verify).
    QCoro::Task<> moved = moveOntoDestination(file_, temporary_, destination_);
    co_await std::move(moved);
    if (cancelled_) {
        QCoro::Task<> removed = removeInBackground(destination_);
        co_await std::move(removed);
        throw verificationFailed();
    }
    committed_ = true;
}

void LumoFileReceiver::cancel() noexcept {
    if (committed_ || cancelled_) return;
    cancelled_ = true;
    accepted_.clear();
    // A write still queued or running keeps the descriptor until it ends; the name goes now.
    file_.reset();
    ::unlink(QFile::encodeName(temporary_).constData());
}

}  // namespace tavrel
