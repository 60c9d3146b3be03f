/*
 * Reads one chunk in advance and hands it over if the file still looks unchanged.
 */
#include "link/ChunkReadAhead.h"

#include <system_error>

#include <sys/stat.h>

namespace tavrel {
namespace {

std::optional<off_t> sizeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return status.st_size;
}

}  // namespace

void ChunkReadAhead::start(off_t offset, qsizetype length) {
    // The lambda shares ownership of the descriptor, so a dropped read can finish with the file
    // still open.
    inFlight_ = lane_.run([file = file_, offset, length] {
        Result result{offset, {}, std::nullopt};
        const std::optional<off_t> before = sizeOf(file->get());
        try {
            result.bytes = file->readAt(offset, length);
        } catch (const std::system_error&) {
            // The error is not reported here: without a stableSize, read() repeats the read and
            // lets that one fail.
            return result;
        }
        if (before && before == sizeOf(file->get())) result.stableSize = before;
        return result;
    });
}

QCoro::Task<QByteArray> ChunkReadAhead::read(off_t offset, qsizetype length) {
    if (inFlight_) {
        Result ahead = co_await std::move(*inFlight_);
        inFlight_.reset();
        // If the size was 100 around the read but is 80 now, the bytes are discarded and read
        // again.
        if (ahead.offset == offset && ahead.stableSize && sizeOf(file_->get()) == ahead.stableSize)
            co_return std::move(ahead.bytes);
    }
    co_return co_await readNow(offset, length);
}

QCoro::Task<QByteArray> ChunkReadAhead::readNow(off_t offset, qsizetype length) {
    return lane_.run([file = file_, offset, length] { return file->readAt(offset, length); });
}

}  // namespace tavrel
