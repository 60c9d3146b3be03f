#pragma once

#include "platform/FileDescriptor.h"
#include "link/LumoFileTransfer.h"
#include "link/BackgroundSha256.h"
#include "link/ChunkReadAhead.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>

namespace tavrel {

// Reads one local file in chunks for one outgoing transfer. The size is taken from the file
// system before the file is opened and announced in the offer; every byte handed out is
// hashed, and finishing fails unless exactly the announced bytes were handed out and the file
// has nothing more. Reading, hashing and closing run on a lane of backgroundPool() and are
// awaited, so a slow disk never holds up the owner's thread. The owner keeps the sender until
// a task it started has ended, and starts the next only then.
class LumoFileSender {
public:
    // Throws "请选择普通文件", "文件信息无效" or the system's error; reads nothing.
    explicit LumoFileSender(const QUrl& url, std::optional<QString> purpose = std::nullopt,
                            std::optional<QString> requestId = std::nullopt);
    LumoFileSender(const LumoFileSender&) = delete;
    LumoFileSender& operator=(const LumoFileSender&) = delete;

    const LumoFileOffer& offer() const { return offer_; }

    // 1 to chunkSize bytes, or nothing once every announced byte has been handed out.
    QCoro::Task<std::optional<QByteArray>> nextChunk();
    // Hands the chunk handed out last to the hash. Called once that chunk is on its way,
    // hashing overlaps its travel to the peer; nextChunk() and finish() catch up otherwise.
    void hashHandedOut();
    // Starts reading the next chunk, for nextChunk() to take when it is due. nextChunk() reads
    // again where the file changed size meanwhile, so what it gives and how it fails stay
    // those of a read at its call.
    void readNextAhead();
    QCoro::Task<LumoFileFinish> finish();

private:
    struct End {
        bool grown = false;
        std::exception_ptr closeFailure;
    };
    QCoro::Task<End> readPastTheEndAndClose();

    LumoFileOffer offer_;
    // Before everything that queues work on it.
    BackgroundLane lane_;
    // Shared with the reads on the lane; the last of them closes it.
    std::shared_ptr<FileDescriptor> file_;
    ChunkReadAhead readAhead_{lane_, file_};
    BackgroundSha256 hash_{lane_};
    QByteArray unhashed_;
    qint64 sent_ = 0;
    bool finished_ = false;
};

}  // namespace tavrel
