#pragma once

#include "platform/BackgroundLane.h"

#include <QByteArray>

#include <future>
#include <optional>

#include <sys/types.h>

namespace tavrel {

// The next chunk of a file, read on the owner's lane while the chunk before it travels, so
// the owner's thread finds it ready instead of waiting on the disk. A read ahead stands in
// for a read made now only when it would give the same bytes count: it read without an error,
// and the file's size was the same before it, after it and at the hand-over. Otherwise the
// owner reads again itself, and a file that shrank, grew or failed shows exactly as it would
// have. One read in flight; one owner at a time.
class ChunkReadAhead {
public:
    // The reads run on `lane`, which must outlive this object.
    explicit ChunkReadAhead(BackgroundLane& lane) : lane_(lane) {}
    // Waits for the read in flight.
    ~ChunkReadAhead();
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // Reads up to `length` bytes at `offset` of the open descriptor `fd`, which must stay open
    // until take() or drop() or the release of this object.
    void start(int fd, off_t offset, qsizetype length);
    // The bytes read ahead at `offset` if they stand for a read now; waits for the read.
    std::optional<QByteArray> take(int fd, off_t offset);
    // Waits for the read in flight and forgets it.
    void drop();

private:
    struct Result {
        off_t offset = 0;
        QByteArray bytes;
        std::optional<off_t> stableSize;  // none after an error or a change of size
    };

    BackgroundLane& lane_;
    std::future<Result> inFlight_;
};

}  // namespace tavrel
