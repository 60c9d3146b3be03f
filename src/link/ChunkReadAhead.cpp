#include "link/ChunkReadAhead.h"

#include "platform/FileDescriptor.h"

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

ChunkReadAhead::~ChunkReadAhead() {
    drop();
}

void ChunkReadAhead::start(int fd, off_t offset, qsizetype length) {
    drop();
    inFlight_ = lane_.run([fd, offset, length] {
        Result result{offset, {}, std::nullopt};
        const std::optional<off_t> before = sizeOf(fd);
        try {
            result.bytes = readAt(fd, offset, length);
        } catch (const std::system_error&) {
            return result;
        }
        if (before && before == sizeOf(fd)) result.stableSize = before;
        return result;
    });
}

std::optional<QByteArray> ChunkReadAhead::take(int fd, off_t offset) {
    if (!inFlight_.valid()) return std::nullopt;
    Result result = inFlight_.get();
    if (result.offset != offset || !result.stableSize || sizeOf(fd) != result.stableSize) return std::nullopt;
    return std::move(result.bytes);
}

void ChunkReadAhead::drop() {
    if (inFlight_.valid()) inFlight_.wait();
    inFlight_ = {};
}

}  // namespace tavrel
