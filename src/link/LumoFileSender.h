#pragma once

#include "platform/FileDescriptor.h"
#include "link/LumoFileTransfer.h"
#include "link/BackgroundSha256.h"
#include "link/ChunkReadAhead.h"

#include <QUrl>

#include <optional>

namespace tavrel {

// Reads one local file in chunks for one outgoing transfer. The size is taken from the file
// system before the file is opened and announced in the offer; every byte handed out is
// hashed, and finishing fails unless exactly the announced bytes were handed out and the file
// has nothing more.
class LumoFileSender {
public:
    // Throws "请选择普通文件", "文件信息无效" or the system's error; reads nothing.
    explicit LumoFileSender(const QUrl& url, std::optional<QString> purpose = std::nullopt,
                            std::optional<QString> requestId = std::nullopt);
    LumoFileSender(const LumoFileSender&) = delete;
    LumoFileSender& operator=(const LumoFileSender&) = delete;

    const LumoFileOffer& offer() const { return offer_; }

    // 1 to chunkSize bytes, or nothing once every announced byte has been handed out.
    std::optional<QByteArray> nextChunk();
    // Hands the chunk handed out last to the hash, which runs on a worker thread. Called once
    // that chunk is on its way, hashing overlaps its travel to the peer; nextChunk() and
    // finish() catch up themselves otherwise.
    void hashHandedOut();
    // Starts reading the next chunk on a worker thread, for nextChunk() to take when it is
    // due. nextChunk() reads itself where the file changed size meanwhile, so what it gives
    // and how it fails stay those of a read at its call.
    void readNextAhead();
    LumoFileFinish finish();

private:
    LumoFileOffer offer_;
    // Before everything that queues work on it: the read ahead and the hash wait for their
    // pieces when they go, and the lane goes after them.
    BackgroundLane lane_;
    FileDescriptor file_;
    // After the file: released first, it waits for its read before the file closes.
    ChunkReadAhead readAhead_{lane_};
    BackgroundSha256 hash_{lane_};
    QByteArray unhashed_;
    qint64 sent_ = 0;
    bool finished_ = false;
};

}  // namespace tavrel
