/*
 * Turns a local file into an offer, a run of chunks and a finish record. The constructor checks
 * and opens the path; after that sent_ is both the count of bytes handed out and the offset of the
 * next read. Each chunk waits in unhashed_ until it is hashed, at the latest by the next
 * nextChunk() or by finish(), which needs sent_ to equal the offered size.
 */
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
    // stat() follows symbolic links, so a link to a regular file passes. Checking the type before
    // the open matters for a FIFO, whose open for reading would block until a writer came.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) throwErrno(errno);
    if (!S_ISREG(status.st_mode)) throw LumoError::message(QStringLiteral("请选择普通文件"));
    LumoFileOffer offer(QFileInfo(path).fileName(), qint64(status.st_size), std::move(purpose),
                        std::move(requestId));
    offer.validate();
    return offer;
}

std::shared_ptr<FileDescriptor> openForReading(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno);
    return std::make_shared<FileDescriptor>(fd);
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

QCoro::Task<std::optional<QByteArray>> LumoFileSender::nextChunk() {
    if (finished_) throw LumoError::message(QStringLiteral("文件传输已结束"));
    // Must come before unhashed_ is replaced below, or the previous chunk would be missing from
    // the digest.
    hashHandedOut();
    QByteArray chunk = co_await readAhead_.read(sent_, LumoFileTransfer::chunkSize);
    // A file of 600000 bytes gives chunks of 262144, 262144 and 75712, then nothing. An empty read
    // before the offered size means the file has shrunk.
    if (chunk.isEmpty()) {
        if (sent_ == offer_.size) co_return std::nullopt;
        throw changed();
    }
    if (chunk.size() > offer_.size - sent_) throw changed();
    sent_ += chunk.size();
    unhashed_ = chunk;
    co_return chunk;
}

void LumoFileSender::readNextAhead() {
    if (!finished_) readAhead_.start(sent_, LumoFileTransfer::chunkSize);
}

void LumoFileSender::hashHandedOut() {
    hash_.update(unhashed_);
    // Emptied so that a second call cannot hash the same chunk twice.
    unhashed_.clear();
}

QCoro::Task<LumoFileFinish> LumoFileSender::finish() {
    if (finished_ || sent_ != offer_.size) throw incomplete();
    readAhead_.drop();
    hashHandedOut();
    const End end = co_await readPastTheEndAndClose();
    if (end.grown) throw incomplete();
    // Set before the close failure is rethrown, so the sender counts as finished even then; a
    // grown file throws earlier and leaves it unset.
    finished_ = true;
    if (end.closeFailure) std::rethrow_exception(end.closeFailure);
    // Awaited in a statement of its own, as GCC 12 needs (LumoFileReceiver::verify).
    const QByteArray digest = co_await hash_.digest();
    co_return LumoFileFinish(sent_, LumoFileTransfer::digestString(digest));
}

// A read failure passes through with the file left open; a close failure comes back with the
// end, as the sender has finished by then.
QCoro::Task<LumoFileSender::End> LumoFileSender::readPastTheEndAndClose() {
    // The file and the offset are captured by value, so the work on the lane touches no member of
    // the sender.
    return lane_.run([file = file_, at = sent_] {
        End end;
        // One byte read at sent_ is enough to show that the file goes on past what was offered.
        end.grown = !file->readAt(at, 1).isEmpty();
        if (end.grown) return end;
        try {
            file->close();
        } catch (...) {
            end.closeFailure = std::current_exception();
        }
        return end;
    });
}

}  // namespace tavrel
