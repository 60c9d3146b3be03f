#pragma once

#include "link/BackgroundSha256.h"
#include "link/LumoFileTransfer.h"
#include "platform/BackgroundSequence.h"
#include "platform/FileDescriptor.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace tavrel {

// Writes one incoming file. The bytes go to an exclusive part file beside the destination;
// only when the finish record's size and digest match what was written (verify) is it synced
// and renamed onto the destination (commit). Every other end deletes the part file, also the
// release of the receiver. Chunks are written and hashed on a lane of backgroundPool(), one at
// a time and in order, so that a chunk is stored while the peer sends the next one; the owner
// awaits the write before it and never waits on the disk itself.
class LumoFileReceiver {
public:
    // Validates the offer and creates the part file; throws "文件信息无效", "保存位置无效" or
    // "无法创建临时文件（errno）".
    LumoFileReceiver(LumoFileOffer offer, const QUrl& destination);
    ~LumoFileReceiver();
    LumoFileReceiver(const LumoFileReceiver&) = delete;
    LumoFileReceiver& operator=(const LumoFileReceiver&) = delete;

    // Accepts only the next sequence, 1 to chunkSize bytes, within the offered size; a refusal
    // is thrown at once, with nothing changed. The task ends once every chunk before this one
    // is written, with the failure of a write that failed, which ends the transfer.
    QCoro::Task<> append(const QByteArray& chunk, quint32 sequence);
    // Hands the chunk accepted last to the writer and the hash. Called once the
    // acknowledgement is out, so that it leaves without waiting for the worker to wake;
    // append() and verify() catch up otherwise.
    void storeAccepted();
    // The first half of finishing: once every chunk is written (a failed write passes
    // through), checks the finish record's size and the digest of what was written
    // ("文件大小或摘要校验失败"). The owner keeps the receiver until the task ends.
    QCoro::Task<> verify(const LumoFileFinish& finish);
    // The second half, once verify() passed: on a thread of backgroundPool(), forces the part
    // file to storage, closes it and renames it onto the destination ("保存文件失败（errno）");
    // once the task has ended the file is there. The owner keeps the receiver until then.
    QCoro::Task<> commit();
    // Deletes the part file unless committed; a write still on the lane ends by itself, and
    // the descriptor closes after it. During commit() it still holds: a file that the commit
    // moves onto the destination afterwards is deleted there, and the commit fails.
    void cancel() noexcept;

private:
    LumoFileOffer offer_;
    QString destination_;
    // Before everything that queues work on it.
    BackgroundLane lane_;
    // Made before the part file, so nothing that can fail comes after its creation.
    BackgroundSha256 hash_{lane_};
    QString temporary_;
    // Shared with the writes on the lane.
    std::shared_ptr<FileDescriptor> file_;
    QByteArray accepted_;
    BackgroundSequence writes_{lane_};
    qint64 received_ = 0;
    quint32 nextSequence_ = 0;
    bool verified_ = false;
    bool committed_ = false;
    bool cancelled_ = false;
};

}  // namespace tavrel
