#include "CoordinatorHarness.h"
#include "support/DiskSeam.h"
#include "support/StallWatch.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;
using H = CoordinatorHarness;

// A disk that fills up, hangs or is slow: the transfer ends by its own rules with the texts it
// always had, nothing half-written stays, and this thread never waits.
namespace {

constexpr qint64 chunk = LumoFileTransfer::chunkSize;

LumoFrame finishFrame(const QString& id, const QByteArray& bytes) {
    return H::frame("file.finish", id, H::body(LumoFileFinish(bytes.size(), H::digestOf(bytes)).toJson()));
}

// Sends the file as a phone does, each chunk once the one before is acknowledged, then the
// finish (made beforehand: the digest of a large file takes a while), and waits for the answer
// to it; stops where the computer cancels instead.
void sendAsAPhone(H& h, const QString& id, const QByteArray& bytes, const LumoFrame& finish) {
    const auto cancelled = [&] { return h.last().header.type == "file.cancel"; };
    for (qint64 sequence = 0; sequence * chunk < bytes.size(); ++sequence) {
        h.deliverNow(H::frame("file.chunk", id, bytes.mid(sequence * chunk, chunk), id, sequence));
        ASSERT_TRUE(waitFor([&] { return cancelled() || h.last().header.sequence == sequence; }, 60s));
        if (cancelled()) return;
    }
    const std::size_t before = h.sent.size();
    h.deliverNow(finish);
    ASSERT_TRUE(waitFor([&] { return h.answered(before); }, 60s));
}

}  // namespace

// The disk refuses the third chunk: the acknowledgement of the chunk after it never goes
// out, the transfer ends with the system's description and the phone is told.
TEST(TransferSlowDisk, ADestinationThatBecomesFullEndsTheTransfer) {
    H h;
    const DiskSeam disk(h.dir.path(), {.failFromWrite = 2, .failErrno = ENOSPC});
    const QByteArray bytes = randomBytes(5 * chunk);
    h.offer("T", LumoFileOffer("full.bin", bytes.size()));
    h.choose("full.bin");
    for (qint64 sequence = 0; sequence < 4; ++sequence) h.chunk("T", sequence, bytes.sliced(sequence * chunk, chunk));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.chunk.ack", "file.chunk.ack",
                                          "file.cancel"}));
    EXPECT_EQ(h.events.back(), "status 文件传输失败：" + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_TRUE(h.logs.contains("文件传输失败：" + QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_TRUE(everythingIn(h.dir.path()).isEmpty()) << "no part file and no destination";
}

// A write that never comes back holds the next acknowledgement, so the phone waits and the
// incoming time-out ends the transfer while this thread goes on; once the write returns, the
// part file is gone and its descriptor closed.
TEST(TransferSlowDisk, AWriteThatHangsEndsByTheChunkTimeOut) {
    H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, 1h, 300ms});
    DiskSeam disk(h.dir.path(), {.hangAtWrite = 1});
    const QByteArray bytes = randomBytes(3 * chunk);
    h.offer("T", LumoFileOffer("hang.bin", bytes.size()));
    h.choose("hang.bin");
    h.chunk("T", 0, bytes.first(chunk));
    h.deliverNow(H::frame("file.chunk", "T", bytes.sliced(chunk, chunk), QString("T"), 1));
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
    const StallWatch watch;
    h.deliverNow(H::frame("file.chunk", "T", bytes.sliced(2 * chunk), QString("T"), 2));
    ASSERT_TRUE(h.waitForStatus("文件接收超时"));
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.chunk.ack", "file.cancel"}))
        << "the chunk after the hanging write is never acknowledged";
    EXPECT_TRUE(waitFor([&] { return partFiles(h.dir.path()).isEmpty(); })) << "the name goes while the write hangs";

    disk.release();
    EXPECT_TRUE(H::settle());
    EXPECT_TRUE(everythingIn(h.dir.path()).isEmpty());
    EXPECT_EQ(h.sent.back().header.type, "file.cancel") << "the late write changes nothing";
}

// A slow disk that keeps writing is not one that stopped answering. This one takes writes into
// its cache at once and writes them out at 150 ms a MiB, so the 12 MiB of the file take it
// 1.8 s, far longer than the receiving step's 500 ms, though no single wait does. The file is
// pushed to the disk as it comes, each acknowledgement waits for the disk as it needs, and the
// end (the last slices written out, the sync) is timed by the disk's progress: the file is
// saved, also where the file system cannot wait for ranges and each slice is synced instead,
// and on FUSE (an NTFS stick through ntfs-3g), whose write-back of ranges sees no data at all:
// there too each slice is synced, and the final sync is short. A disk that stops answering
// still ends the transfer by the step's time-out, and one that fails to write out ends it with
// the system's description; the old file stays either way.
TEST(TransferSlowDisk, ASlowDiskThatKeepsWritingHasTheTimeItNeeds) {
    struct Case {
        const char* name;
        DiskSeam::Behaviour disk;
        QString status;
        // The step that writes the file out slice by slice.
        FileAccess writesOut = FileAccess::awaitWriteBack;
    };
    const QString full = "文件传输失败：" + QString::fromLocal8Bit(std::strerror(ENOSPC));
    const Case cases[] = {
        {"slow but writing", {.flushPerMiB = 150ms}, "文件已接收并保存"},
        {"slow, without ranges to wait for",
         {.flushPerMiB = 150ms, .failErrno = ENOSYS, .failAt = FileAccess::startWriteBack},
         "文件已接收并保存", FileAccess::sync},
        {"slow FUSE, whose ranges write nothing out",
         {.flushPerMiB = 150ms, .fileSystemType = DiskSeam::fuseType, .rangesWriteNothing = true},
         "文件已接收并保存", FileAccess::sync},
        {"stops answering", {.hangAt = FileAccess::awaitWriteBack}, "文件接收超时"},
        {"FUSE that stops answering",
         {.hangAt = FileAccess::sync, .fileSystemType = DiskSeam::fuseType, .rangesWriteNothing = true},
         "文件接收超时"},
        {"full", {.failErrno = ENOSPC, .failAt = FileAccess::awaitWriteBack}, full},
        {"full FUSE",
         {.failErrno = ENOSPC, .failAt = FileAccess::sync, .fileSystemType = DiskSeam::fuseType,
          .rangesWriteNothing = true},
         full},
    };
    constexpr std::chrono::milliseconds step = 500ms;
    const QByteArray bytes = randomBytes(12 << 20, 5);
    const LumoFrame finish = finishFrame("T", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, step, step});
        writeFile(h.dir.filePath("big.bin"), "old contents");
        DiskSeam disk(h.dir.path(), c.disk);
        h.offer("T", LumoFileOffer("big.bin", bytes.size()));
        h.choose("big.bin");
        const StallWatch watch;
        ASSERT_NO_FATAL_FAILURE(sendAsAPhone(h, "T", bytes, finish));
        EXPECT_FALSE(watch.froze()) << watch.report();
        EXPECT_EQ(h.statuses().section(u'|', -1), c.status);
        const bool saved = c.status == "文件已接收并保存";
        EXPECT_EQ(h.last().header.type, saved ? "file.result" : "file.cancel");
        if (saved) {
            EXPECT_GT(disk.flushedFor(), 3 * step) << "the disk took longer than a step in all";
            EXPECT_GT(disk.count(c.writesOut), 10);
        }
        disk.release();
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(everythingIn(h.dir.path()), QStringList{"big.bin"});
        EXPECT_EQ(readFile(h.dir.filePath("big.bin")), saved ? bytes : QByteArray("old contents"));
    }
}

// The transfer ends while its disk is writing out what it took, during the file (the wait for
// the slice behind) or at its end (the last slices): this thread goes on at once, nothing more
// is acknowledged or reported, and once the disk answers the old file is as it was and no part
// file stays.
TEST(TransferSlowDisk, AnEndWhileTheDiskWritesOutLeavesTheOldFile) {
    enum class While { receiving, finishing };
    struct Case {
        const char* name;
        While during;
        std::function<void(H&)> end;
    };
    const auto userCancels = [](H& h) { h.coordinator->cancelAll(true); };
    const auto phoneCancels = [](H& h) { h.deliverNow(H::frame("file.cancel", "T")); };
    // As companion mode stops: it cancels everything without a word and drops the coordinator.
    const auto companionStops = [](H& h) {
        h.coordinator->cancelAll(false);
        h.coordinator.reset();
    };
    const Case cases[] = {
        {"the user cancels while the file comes in", While::receiving, userCancels},
        {"the phone cancels while the file comes in", While::receiving, phoneCancels},
        {"companion mode stops while the file comes in", While::receiving, companionStops},
        {"the user cancels at the end", While::finishing, userCancels},
        {"the phone cancels at the end", While::finishing, phoneCancels},
        {"companion mode stops at the end", While::finishing, companionStops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h;
        writeFile(h.dir.filePath("big.bin"), "old contents");
        DiskSeam disk(h.dir.path(), {.hangAt = FileAccess::awaitWriteBack});
        // Past the slices that may wait for the disk while the file comes in, or within them.
        const QByteArray bytes = randomBytes(c.during == While::receiving ? 8 << 20 : 3 << 20, 9);
        h.offer("T", LumoFileOffer("big.bin", bytes.size()));
        h.choose("big.bin");
        for (qint64 sequence = 0; sequence * chunk < bytes.size(); ++sequence)
            h.deliverNow(H::frame("file.chunk", "T", bytes.mid(sequence * chunk, chunk), QString("T"), sequence));
        if (c.during == While::finishing) h.deliverNow(finishFrame("T", bytes));
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        const std::size_t sentBefore = h.sent.size();
        const StallWatch watch;
        c.end(h);
        EXPECT_FALSE(watch.froze()) << watch.report();
        const std::size_t sentAtEnd = h.sent.size();
        disk.release();
        EXPECT_TRUE(comesToHold(h.dir.path(), {"big.bin"}));
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(readFile(h.dir.filePath("big.bin")), "old contents");
        EXPECT_EQ(h.sent.size(), sentAtEnd) << "nothing after the end";
        for (std::size_t i = sentBefore; i < sentAtEnd; ++i) EXPECT_EQ(h.sent[i].header.type, "file.cancel");
    }
}

// A part file whose creation takes 2 s (a disk that has to spin up, a share that is mounted on
// demand): this thread goes on meanwhile, and the offer is answered once the part file is
// there. What comes meanwhile waits for it, in order, as when the creation held this thread: a
// phone's chunk and finish that did not wait for the answer, and a frame of another kind.
TEST(TransferSlowDisk, APartFileThatIsSlowToCreateKeepsThisThreadFree) {
    H h;
    const DiskSeam disk(h.dir.path(), {.slowAt = FileAccess::create, .slowFor = 2s});
    h.offer("T", LumoFileOffer("slow.bin", 4));
    const StallWatch watch;
    h.chooseNow(QUrl::fromLocalFile(h.dir.filePath("slow.bin")));
    h.deliverNow(H::frame("file.chunk", "T", "slow", QString("T"), 0));
    h.deliverNow(finishFrame("T", "slow"));
    h.coordinator->handleInOrder(H::frame("clipboard.text", "X", "text"), [&] { h.events.push_back("another frame"); });
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_TRUE(h.sentTypes().isEmpty()) << "nothing before the part file is there";
    ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.result"; }));
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.result"}));
    const auto another = std::find(h.events.begin(), h.events.end(), "another frame");
    ASSERT_NE(another, h.events.end());
    EXPECT_EQ(*std::prev(another), "status 正在接收文件：slow.bin") << "after the answer to the offer";
    EXPECT_EQ(disk.count(FileAccess::create), 1);
    EXPECT_EQ(readFile(h.dir.filePath("slow.bin")), "slow");
}

// Deleting a large part file takes the file system a while: whichever way the transfer ends
// early, the part file goes on a thread of the pool and this thread goes on at once.
TEST(TransferSlowDisk, ThePartFileOfACancelledTransferIsDeletedOffThisThread) {
    struct Case {
        const char* name;
        std::function<void(H&)> end;
    };
    const Case cases[] = {
        {"the user cancels", [](H& h) { h.coordinator->cancelAll(true); }},
        {"the phone cancels", [](H& h) { h.deliverNow(H::frame("file.cancel", "T")); }},
        {"companion mode stops", [](H& h) { h.coordinator.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h;
        const DiskSeam disk(h.dir.path(), {.removeDelay = 300ms});
        h.offer("T", LumoFileOffer("big.bin", 2 * chunk));
        h.choose("big.bin");
        h.chunk("T", 0, randomBytes(chunk));
        const StallWatch watch;
        c.end(h);
        EXPECT_FALSE(watch.froze()) << watch.report();
        EXPECT_TRUE(waitFor([&] { return everythingIn(h.dir.path()).isEmpty(); }));
        EXPECT_EQ(disk.count(FileAccess::remove), 1);
    }
}

// A phone that sends chunks without waiting for their acknowledgements: each is still taken in
// order, and each acknowledgement goes out only once the chunk before it is on the disk.
TEST(TransferSlowDisk, ChunksSentBeforeTheirAcknowledgementWaitForTheDisk) {
    H h;
    const DiskSeam disk(h.dir.path(), {.writeDelay = StallWatch::freezingStep});
    std::vector<int> writtenAtAck;
    h.afterCompletion = [&](const LumoFrame& f) {
        if (f.header.type == "file.chunk.ack") writtenAtAck.push_back(disk.writesDone());
    };
    const QByteArray bytes = randomBytes(3 * chunk + 7);
    h.offer("T", LumoFileOffer("eager.bin", bytes.size()));
    h.choose("eager.bin");
    const StallWatch watch;
    for (qint64 sequence = 0; sequence < 4; ++sequence)
        h.deliverNow(H::frame("file.chunk", "T", bytes.mid(sequence * chunk, chunk), QString("T"), sequence));
    ASSERT_TRUE(waitFor([&] { return writtenAtAck.size() == 4; }));
    EXPECT_FALSE(watch.froze()) << watch.report();
    for (int sequence = 1; sequence < 4; ++sequence)
        EXPECT_GE(writtenAtAck[std::size_t(sequence)], sequence) << "acknowledgement " << sequence << " after its write before";
    for (int sequence = 0; sequence < 4; ++sequence)
        EXPECT_EQ(h.sent[std::size_t(1 + sequence)].header, LumoHeader(1, "T", "file.chunk.ack", QString("T"), sequence));
    h.finish("T", bytes);
    EXPECT_TRUE(h.hasStatus("文件已接收并保存"));
    EXPECT_EQ(readFile(h.dir.filePath("eager.bin")), bytes);
    EXPECT_TRUE(partFiles(h.dir.path()).isEmpty());
}

// The final sync and rename of a received file are steps of the disk as a chunk's write is:
// one that never comes back (a network share that stops answering) ends the transfer by the
// step's time-out with "file.cancel", and the next transfer comes in meanwhile. Once the disk
// answers again no part file stays: a late sync leaves the destination as it was, and a late
// rename, which cannot be called back, leaves the verified file there, as replacing an old
// file could not be undone.
TEST(TransferSlowDisk, ASyncOrRenameThatHangsEndsByTheStepTimeOut) {
    for (const FileAccess step : {FileAccess::sync, FileAccess::rename}) {
        SCOPED_TRACE(step == FileAccess::sync ? "sync" : "rename");
        H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, 1h, 300ms});
        DiskSeam disk(h.dir.path(), {.hangAt = step});
        const QByteArray bytes = randomBytes(1000);
        h.offer("T", LumoFileOffer("hang.bin", bytes.size()));
        h.choose("hang.bin");
        h.chunk("T", 0, bytes);
        const StallWatch watch;
        h.deliverNow(finishFrame("T", bytes));
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        ASSERT_TRUE(h.waitForStatus("文件接收超时"));
        EXPECT_FALSE(watch.froze()) << watch.report();
        EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.cancel"}));
        h.deliverNow(H::frame("file.offer", "U", H::body(LumoFileOffer("next.bin", 4).toJson())));
        ASSERT_EQ(h.chooserOffers.size(), 2u);
        EXPECT_TRUE(std::count(h.events.begin(), h.events.end(), "ended hang.bin false"));

        // The disk still hangs: the next file comes in all the same.
        h.choose("next.bin");
        h.deliverNow(H::frame("file.chunk", "U", "next", QString("U"), 0));
        ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.chunk.ack"; }));
        h.deliverNow(finishFrame("U", "next"));
        ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.result"; }));
        EXPECT_EQ(h.last().header.id, "U");
        EXPECT_EQ(readFile(h.dir.filePath("next.bin")), "next");

        disk.release();
        EXPECT_TRUE(H::settle());
        if (step == FileAccess::rename) {
            EXPECT_EQ(everythingIn(h.dir.path()), QStringList({"hang.bin", "next.bin"}));
            EXPECT_EQ(readFile(h.dir.filePath("hang.bin")), bytes);
        } else {
            EXPECT_EQ(everythingIn(h.dir.path()), QStringList{"next.bin"});
        }
        EXPECT_EQ(h.statuses().section(u'|', -1), "文件已接收并保存") << "the late step says nothing";
        EXPECT_EQ(h.last().header, LumoHeader(1, "U", "file.result", std::nullopt, std::nullopt));
    }
}

// The read of the first chunk and its acknowledgement are one step, timed from "file.ready" as
// each later one is from the acknowledgement before it: a phone that accepts late in the
// offer's time is not cut off by it while the first chunk is read, and a read that hangs ends
// by the step's own limit.
TEST(TransferSlowDisk, TheFirstChunksStepIsTimedFromTheReady) {
    H h(LumoTransferTimeouts{300ms, 1500ms, 1h, 1h, 1h, 1h});
    DiskSeam disk(h.dir.path(), {.hangAt = FileAccess::read});
    h.coordinator->start(QUrl::fromLocalFile(h.file("late.bin", randomBytes(chunk))));
    const QString id = h.offeredId();
    QElapsedTimer sinceReady;
    sinceReady.start();
    h.deliverNow(H::frame("file.ready", id, H::answer(true)));
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
    ASSERT_TRUE(h.waitForStatus("文件发送超时"));
    EXPECT_GE(sinceReady.elapsed(), 1500) << "ended by the offer's time-out";
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer", "file.cancel"}));

    disk.release();
    EXPECT_TRUE(H::settle());
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer", "file.cancel"})) << "the late read sends nothing";
    EXPECT_FALSE(h.coordinator->sending());
}
