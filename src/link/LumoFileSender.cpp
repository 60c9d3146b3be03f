#include "link/LumoFileSender.h"

#include "link/LumoError.h"

#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace tavrel {
namespace {

LumoFileOffer offerFor(const QString& path, std::optional<QString> purpose, std::optional<QString> requestId) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) throwErrno(errno);
    if (!S_ISREG(status.st_mode)) throw LumoError::message(QStringLiteral("请选择普通文件"));
    LumoFileOffer offer(QFileInfo(path).fileName(), qint64(status.st_size), std::move(purpose),
                        std::move(requestId));
    offer.validate();
    return offer;
}

FileDescriptor openForReading(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno);
    return FileDescriptor(fd);
}

LumoError changed() {
    return LumoError::message(QStringLiteral("文件在传输期间发生变化"));
}

LumoError incomplete() {
    return LumoError::message(QStringLiteral("文件尚未完整读取或已发生变化"));
}

}  // namespace

LumoFileSender::LumoFileSender(const QUrl& url, std::optional<QString> purpose, std::optional<QString> requestId)
    : offer_(offerFor(url.toLocalFile(), std::move(purpose), std::move(requestId))),
      file_(openForReading(url.toLocalFile())) {}

std::optional<QByteArray> LumoFileSender::nextChunk() {
    if (finished_) throw LumoError::message(QStringLiteral("文件传输已结束"));
    hashHandedOut();
    std::optional<QByteArray> ahead = readAhead_.take(file_.get(), sent_);
    QByteArray chunk = ahead ? std::move(*ahead) : file_.readAt(sent_, LumoFileTransfer::chunkSize);
    if (chunk.isEmpty()) {
        if (sent_ == offer_.size) return std::nullopt;
        throw changed();
    }
    if (chunk.size() > offer_.size - sent_) throw changed();
    sent_ += chunk.size();
    unhashed_ = chunk;
    return chunk;
}

void LumoFileSender::readNextAhead() {
    if (!finished_) readAhead_.start(file_.get(), sent_, LumoFileTransfer::chunkSize);
}

void LumoFileSender::hashHandedOut() {
    hash_.update(unhashed_);
    unhashed_.clear();
}

LumoFileFinish LumoFileSender::finish() {
    if (finished_ || sent_ != offer_.size) throw incomplete();
    readAhead_.drop();
    if (!file_.readAt(sent_, 1).isEmpty()) throw incomplete();
    hashHandedOut();
    finished_ = true;
    file_.close();
    return LumoFileFinish(sent_, LumoFileTransfer::digestString(hash_.digest()));
}

}  // namespace tavrel
