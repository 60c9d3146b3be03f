#include "link/LumoFileReceiver.h"

#include "link/LumoError.h"
#include "platform/BackgroundPool.h"
#include "platform/BackgroundTask.h"
#include "platform/FileAccessHook.h"
#include "platform/Uuid.h"
#include "platform/WriteBehind.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <mutex>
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

LumoError creationFailed(int error) {
    return LumoError::message(QStringLiteral("无法创建临时文件（%1）").arg(error));
}

std::shared_ptr<FileDescriptor> createExclusive(const QString& path) {
    if (const int error = runFileAccessHook(FileAccess::create, path)) throw creationFailed(error);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw creationFailed(errno);
    return std::make_shared<FileDescriptor>(fd);
}

QCoro::Task<std::shared_ptr<FileDescriptor>> createInBackground(QString path) {
    return runInBackground([path = std::move(path)] { return createExclusive(path); });
}

LumoError verificationFailed() {
    return LumoError::message(QStringLiteral("文件大小或摘要校验失败"));
}

// Marks a verification under way for as long as it is.
struct Verifying {
    explicit Verifying(bool& flag) : flag(flag) { flag = true; }
    ~Verifying() { flag = false; }
    bool& flag;
};

LumoError saveFailed(int error) {
    return LumoError::message(QStringLiteral("保存文件失败（%1）").arg(error));
}

}  // namespace

// How the part file ends, decided once: renamed onto the destination or deleted. The lock is
// held for a few instructions at a time, never across a step of the disk.
struct PartFileEnding {
    // `renaming` covers the rename and the sync of its folder after it; `kept`, a rename whose
    // folder's sync failed: the file stays where the rename put it, and the commit fails.
    enum class Stage { open, renaming, saved, kept, cancelled };

    Stage stage() const {
        const std::lock_guard lock(mutex);
        return stage_;
    }

    mutable std::mutex mutex;
    Stage stage_ = Stage::open;
    // A cancel came while the rename ran: should the rename fail, its part file is deleted.
    bool cancelledWhileRenaming = false;
};

// The way of the part file's bytes to the disk, shared by the writes on the lane and the commit,
// which run one after another.
struct PartFileWriting {
    qint64 written = 0;
    WriteBehind writeBehind;
    DiskProgress progress;
};

namespace {

using Stage = PartFileEnding::Stage;

void removePartFile(const QString& path) {
    if (runFileAccessHook(FileAccess::remove, path) == 0) ::unlink(QFile::encodeName(path).constData());
}

// Deleting a large file takes the file system a while.
void removeInBackground(QString path) {
    backgroundPool().start([path = std::move(path)] { removePartFile(path); });
}

// Puts the new name on the disk: until its folder is synced, a power cut may leave the old
// file, or none, and the part file. A file system that has no sync for folders (EINVAL) has
// made the rename as lasting as it can.
int syncFolder(const QString& folder) {
    if (const int error = runFileAccessHook(FileAccess::syncFolder, folder)) return error;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const FileDescriptor descriptor(fd);
    return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

// Renames the part file unless a cancel came first, and syncs its folder; a rename that has
// begun cannot be called back, so a cancel during it leaves the decision to its outcome.
void renameUnlessCancelled(const QString& temporary, const QString& destination,
                           PartFileEnding& ending) {
    {
        const std::lock_guard lock(ending.mutex);
        if (ending.stage_ != Stage::open) throw verificationFailed();
        ending.stage_ = Stage::renaming;
    }
    int error = runFileAccessHook(FileAccess::rename, temporary);
    if (!error && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0)
        error = errno;
    if (error) {
        bool remove = false;
        {
            const std::lock_guard lock(ending.mutex);
            remove = ending.cancelledWhileRenaming;
            ending.stage_ = remove ? Stage::cancelled : Stage::open;
        }
        if (remove) removePartFile(temporary);
        throw saveFailed(error);
    }
    const int folderError = syncFolder(QFileInfo(destination).path());
    {
        const std::lock_guard lock(ending.mutex);
        ending.stage_ = folderError ? Stage::kept : Stage::saved;
    }
    if (folderError) throwErrno(folderError);
}

void writeChunk(FileDescriptor& file, PartFileWriting& writing, const QByteArray& chunk) {
    writeAll(file.get(), chunk);
    writing.written += chunk.size();
    writing.progress.mark();
    writing.writeBehind.written(file.get(), writing.written, writing.progress);
}

// Blocks on the disk: the last of the write-back and the sync, then the rename. The pieces are
// copies: the receiver may be cancelled or released meanwhile.
QCoro::Task<> moveOntoDestination(std::shared_ptr<FileDescriptor> file, std::shared_ptr<PartFileWriting> writing,
                                  QString temporary, QString destination, std::shared_ptr<PartFileEnding> ending) {
    return runInBackground([file = std::move(file), writing = std::move(writing), temporary = std::move(temporary),
                            destination = std::move(destination), ending = std::move(ending)] {
        writing->writeBehind.drain(file->get(), writing->written, writing->progress);
        if (const int error = runFileAccessHook(FileAccess::sync, file->get())) throwErrno(error);
        file->sync();
        writing->progress.mark();
        file->close();
        renameUnlessCancelled(temporary, destination, *ending);
    });
}

}  // namespace

LumoFileReceiver::LumoFileReceiver(LumoFileOffer offer, const QUrl& destination)
    : offer_(std::move(offer)),
      destination_(checkedDestination(offer_, destination)),
      temporary_(partFileBeside(destination_)),
      writing_(std::make_shared<PartFileWriting>()),
      ending_(std::make_shared<PartFileEnding>()) {}

QCoro::Task<std::shared_ptr<LumoFileReceiver>> LumoFileReceiver::create(LumoFileOffer offer, QUrl destination) {
    std::shared_ptr<LumoFileReceiver> receiver(new LumoFileReceiver(std::move(offer), destination));
    // In statements of their own, as GCC 12 needs (verify).
    QCoro::Task<std::shared_ptr<FileDescriptor>> creating = createInBackground(receiver->temporary_);
    receiver->file_ = co_await std::move(creating);
    co_return receiver;
}

LumoFileReceiver::~LumoFileReceiver() {
    cancel();
}

QCoro::Task<> LumoFileReceiver::append(const QByteArray& chunk, quint32 sequence) {
    const bool acceptable = !verifying_ && !verified_ && ending_->stage() == Stage::open && sequence == nextSequence_ &&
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
    writes_.then([file = file_, writing = writing_, chunk] { writeChunk(*file, *writing, chunk); });
    hash_.update(chunk);
}

QCoro::Task<> LumoFileReceiver::verify(const LumoFileFinish& finish) {
    if (verifying_ || verified_ || finish.size != offer_.size || received_ != offer_.size) throw verificationFailed();
    const Verifying verifying{verifying_};
    storeAccepted();
    co_await writes_.settled();
    // Awaited in a statement of its own: GCC 12 loses the awaiter of a co_await nested in an
    // expression with temporaries.
    const QByteArray digest = co_await hash_.digest();
    if (LumoFileTransfer::digestString(digest) != finish.sha256) throw verificationFailed();
    verified_ = true;
}

QCoro::Task<> LumoFileReceiver::commit() {
    if (committing_ || !verified_ || ending_->stage() != Stage::open) throw verificationFailed();
    committing_ = true;
    // In statements of their own, as GCC 12 needs (verify).
    QCoro::Task<> moved = moveOntoDestination(file_, writing_, temporary_, destination_, ending_);
    co_await std::move(moved);
}

DiskProgress::Clock::time_point LumoFileReceiver::lastProgress() const {
    return writing_->progress.last();
}

LumoFileReceiver::Cancelled LumoFileReceiver::cancel() noexcept {
    {
        const std::lock_guard lock(ending_->mutex);
        switch (ending_->stage_) {
        case Stage::open:
            ending_->stage_ = Stage::cancelled;
            break;
        case Stage::renaming:
            ending_->cancelledWhileRenaming = true;
            return Cancelled::byTheRename;
        case Stage::saved:
            return Cancelled::tooLate;
        case Stage::kept:
        case Stage::cancelled:
            return Cancelled::now;
        }
    }
    accepted_.clear();
    // A part file that could not be created is another's, if anything is there.
    if (!file_) return Cancelled::now;
    // A write still queued or running keeps the descriptor until it ends.
    file_.reset();
    removeInBackground(temporary_);
    return Cancelled::now;
}

}  // namespace tavrel
