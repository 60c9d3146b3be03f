#pragma once

#include "link/BackgroundSha256.h"
#include "link/LumoFileTransfer.h"
#include "platform/BackgroundSequence.h"
#include "platform/DiskProgress.h"
#include "platform/FileDescriptor.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace tavrel {

struct PartFileEnding;
struct PartFileWriting;

// Writes one incoming file. The bytes go to an exclusive part file beside the destination;
// only when the finish record's size and digest match what was written (verify) is it synced
// and renamed onto the destination, and the folder synced after it (commit). Every other end
// deletes the part file, also the release of the receiver; once the rename has succeeded
// nothing deletes the file. Chunks are
// written and hashed on a lane of backgroundPool(), one at a time and in order, so that a
// chunk is stored while the peer sends the next one; the owner awaits the write before it and
// never waits on the disk itself. The written data goes on to the disk as it comes
// (WriteBehind), so a write waits for the disk as much as it needs, and the final sync has
// only the last few MiB to write.
class LumoFileReceiver {
public:
    // Validates the offer and the destination ("文件信息无效", "保存位置无效"), then creates the
    // part file on a thread of backgroundPool() ("无法创建临时文件（errno）"): a disk that has
    // to spin up, or a share that is mounted on demand, may take seconds for it.
    static QCoro::Task<std::shared_ptr<LumoFileReceiver>> create(LumoFileOffer offer, QUrl destination);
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
    // ("文件大小或摘要校验失败"), also while another verification runs or after one passed.
    // The owner keeps the receiver until the task ends.
    QCoro::Task<> verify(const LumoFileFinish& finish);
    // The second half, once verify() passed: on a thread of backgroundPool(), forces the part
    // file to storage, closes it, renames it onto the destination ("保存文件失败（errno）")
    // and syncs the destination's folder, so that the new name is on the disk too; once the
    // task has ended the file is there. A failed sync of the folder passes through, with the
    // file where the rename put it. A cancel before the rename fails the commit, and the file
    // never gets there. The owner keeps the receiver until the task has ended.
    QCoro::Task<> commit();
    // When a write, a wait for the disk or the sync last ended; the clock's epoch before.
    DiskProgress::Clock::time_point lastProgress() const;
    // What a cancel came to.
    enum class Cancelled {
        // The part file goes, if there is one: before the rename the destination stays as it
        // was, and after a rename whose folder's sync failed it keeps the renamed file.
        now,
        // During the rename or the sync of its folder, which cannot be called back: the
        // outcome decides, once the task that commit() returned ends. A saved file stays; a
        // failed rename deletes its part file.
        byTheRename,
        // After the rename and the sync of its folder have succeeded, maybe before the task
        // that commit() returned has resumed its owner: the file is saved, and nothing is
        // deleted.
        tooLate,
    };
    // Deletes the part file (on a thread of backgroundPool()) unless the commit has begun its
    // rename: a write still on the lane ends by itself, and the descriptor closes after it.
    // Decided at once, with the commit's own decision to rename.
    Cancelled cancel() noexcept;

private:
    // Everything but the part file, which create() adds.
    LumoFileReceiver(LumoFileOffer offer, const QUrl& destination);

    LumoFileOffer offer_;
    QString destination_;
    // Before everything that queues work on it.
    BackgroundLane lane_;
    BackgroundSha256 hash_{lane_};
    QString temporary_;
    // Shared with the writes on the lane and the commit. Made last, so nothing that can fail
    // comes after its creation; none until then, and none once cancelled.
    std::shared_ptr<FileDescriptor> file_;
    std::shared_ptr<PartFileWriting> writing_;
    QByteArray accepted_;
    BackgroundSequence writes_{lane_};
    // Shared with the commit on the pool, which may outlive the receiver.
    std::shared_ptr<PartFileEnding> ending_;
    qint64 received_ = 0;
    quint32 nextSequence_ = 0;
    bool verifying_ = false;
    bool verified_ = false;
    bool committing_ = false;
};

}  // namespace tavrel
