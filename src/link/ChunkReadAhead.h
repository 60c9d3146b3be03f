#pragma once

#include "platform/BackgroundLane.h"
#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace tavrel {

// The next chunk of a file, read on the owner's lane while the chunk before it travels, so
// the owner's thread finds it ready instead of waiting on the disk. A read ahead stands in
// for a read made now only when it would give the same bytes count: it read without an error,
// and the file's size was the same before it, after it and at the hand-over. Otherwise the
// chunk is read again, on the lane too, and a file that shrank, grew or failed shows exactly
// as it would have. One read ahead at a time; one owner at a time.
class ChunkReadAhead {
public:
    // The reads run on `lane`, which must outlive this object; they share the descriptor.
    ChunkReadAhead(BackgroundLane& lane, std::shared_ptr<const FileDescriptor> file)
        : lane_(lane), file_(std::move(file)) {}
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // Starts reading up to `length` bytes at `offset`, replacing a read ahead not taken.
    void start(off_t offset, qsizetype length);
    // The bytes at `offset`, up to `length`: the read ahead if it stands for a read now, else
    // read now. The owner keeps this object until the task ends.
    QCoro::Task<QByteArray> read(off_t offset, qsizetype length);
    // Forgets the read ahead; it ends on the lane by itself.
    void drop() { inFlight_.reset(); }

private:
    struct Result {
        off_t offset = 0;
        QByteArray bytes;
        std::optional<off_t> stableSize;  // none after an error or a change of size
    };

    QCoro::Task<QByteArray> readNow(off_t offset, qsizetype length);

    BackgroundLane& lane_;
    std::shared_ptr<const FileDescriptor> file_;
    std::optional<QCoro::Task<Result>> inFlight_;
};

}  // namespace tavrel
