/*
 * Plays the peer against a coordinator that sends one file, and checks the frames, events and log
 * entries that come out. A normal run goes from "file.offer" through the peer's "file.ready" to
 * chunks sent one at a time, the next only after the acknowledgement of the one before, then
 * "file.finish" and the peer's "file.result". The harness records outgoing frames in `sent` and
 * the busy and status callbacks in `events`, so the tests read progress from the ends of those two
 * lists. The remaining tests leave that path at some point: a refusal, a time-out, a changed file,
 * a failed write or a cancel by the peer.
 */
#include "CoordinatorHarness.h"
#include "support/LumoErrorOf.h"

#include <QFileInfo>

#include <thread>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// The first test pins this down to 262144 bytes: its file of two and a half chunks is offered with
// size 655360.
constexpr qint64 chunk = LumoFileTransfer::chunkSize;

QUrl url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

}  // namespace

// Walks through a whole successful transfer. The half chunk at the end shows that the last chunk
// carries just the bytes that remain, not a padded block.
TEST(TransferSending, SendsTwoAndAHalfChunksAndEndsWithTheResult) {
    CoordinatorHarness h;
    const QByteArray bytes = randomBytes(2 * chunk + chunk / 2);
    const QString cleanup = h.dir.filePath("cleanup");
    // The inner folder makes the cleanup item a tree that is not empty, so removing it later has
    // to be recursive.
    ASSERT_TRUE(QDir().mkpath(cleanup + "/inner"));
    h.coordinator->start(url(h.file("photo.jpg", bytes)), std::nullopt, std::nullopt, url(cleanup));
    EXPECT_TRUE(h.coordinator->sending());
    // Busy is reported before the status text, and both are there as soon as `start` returns,
    // before the peer has answered anything.
    EXPECT_EQ(h.events, (std::vector<QString>{"busy true", "status 等待对方接收文件：photo.jpg"}));

    ASSERT_EQ(h.sent.size(), 1u);
    const QString id = h.offeredId();
    // The id is a UUID in upper case without braces. It is made anew by the sender, so the test
    // reads it from the offer and reuses it in the peer's answers.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(id).hasMatch());
    EXPECT_EQ(h.last().header, LumoHeader(1, id, "file.offer", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, QByteArray(R"({"name":"photo.jpg","size":655360})"));

    h.deliver(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
    QByteArray received;
    for (qint64 sequence = 0; sequence < 3; ++sequence) {
        // Before acknowledgement n the list holds the offer and chunks 0 to n, which is 2 + n
        // frames. A sender that ran ahead of the acknowledgements would already have more.
        ASSERT_EQ(h.sent.size(), size_t(2 + sequence));
        EXPECT_EQ(h.last().header, LumoHeader(1, id, "file.chunk", id, sequence));
        received += h.last().payload;
        h.ack(id, sequence);
    }
    EXPECT_EQ(received, bytes);
    // Index 0 is the offer, so `sent[2]` is chunk 1, a full one, and `sent[3]` is chunk 2 with the
    // remaining 131072 bytes.
    EXPECT_EQ(h.sent[2].payload.size(), chunk);
    EXPECT_EQ(h.sent[3].payload.size(), chunk / 2);
    EXPECT_EQ(h.last().header, LumoHeader(1, id, "file.finish", std::nullopt, std::nullopt));
    // The finish is compared as a parsed object, with the size and digest of the whole file, so
    // the order of the JSON keys doesn't matter here.
    EXPECT_EQ(LumoFileFinish::fromJson(json::parseObject(h.last().payload)),
              LumoFileFinish(bytes.size(), CoordinatorHarness::digestOf(bytes)));
    // The cleanup item has to outlive the last byte: it goes only once the peer has answered the
    // finish.
    EXPECT_TRUE(QFileInfo::exists(cleanup));

    h.deliver(CoordinatorHarness::frame("file.result", id, CoordinatorHarness::answer(true)));
    EXPECT_FALSE(h.coordinator->sending());
    EXPECT_TRUE(CoordinatorHarness::removed(cleanup));
    EXPECT_EQ(h.sent.size(), 5u) << "nothing answers the result";
    EXPECT_EQ(h.events.back(), "status 文件已发送并由对方保存");
    EXPECT_EQ(h.events[h.events.size() - 2], "busy false");
    EXPECT_TRUE(h.logs.contains("文件发送结束，成功：true"));
}

// An empty file has no chunk to send or to acknowledge, so the ready alone leads to the finish,
// which carries size 0 and the digest of no bytes.
TEST(TransferSending, ZeroBytesGoStraightToFinish) {
    CoordinatorHarness h;
    h.coordinator->start(url(h.file("empty", {})));
    h.deliver(CoordinatorHarness::frame("file.ready", h.offeredId(), CoordinatorHarness::answer(true)));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer", "file.finish"}));
    EXPECT_EQ(h.last().payload,
              QByteArray(R"({"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","size":0})"));
}

// Checks both sides of the chunk boundary. At exactly one chunk the first acknowledgement must
// bring the finish, with no empty chunk after it; one byte more needs a second chunk of size 1
// with sequence 1.
TEST(TransferSending, ExactlyOneChunkAndOneMore) {
    for (qint64 size : {chunk, chunk + 1}) {
        CoordinatorHarness h;
        h.coordinator->start(url(h.file("f", randomBytes(size))));
        const QString id = h.offeredId();
        h.deliver(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
        h.ack(id, 0);
        if (size > chunk) {
            EXPECT_EQ(h.last().payload.size(), 1);
            EXPECT_EQ(h.last().header.sequence, 1);
            h.ack(id, 1);
        }
        EXPECT_EQ(h.last().header.type, "file.finish") << size;
        EXPECT_EQ(h.sent[1].payload.size(), chunk);
    }
}

// The purpose chooses the text only when the peer reports success. A screenshot that could not be
// saved gets the same failure text as a plain file.
TEST(TransferSending, ResultStatusByPurpose) {
    struct Row {
        std::optional<QString> purpose;
        std::optional<QString> requestId;
        bool ok;
        const char* status;
    };
    const Row rows[] = {
        {QString("screenshot"), QString("R1"), true, "截图已发送到对方剪贴板"},
        {QString("clipboard-image"), std::nullopt, true, "剪贴板图片已发送到对方"},
        {std::nullopt, std::nullopt, true, "文件已发送并由对方保存"},
        {QString("screenshot"), QString("R1"), false, "对方未能保存文件"},
        {std::nullopt, std::nullopt, false, "对方未能保存文件"},
    };
    for (const Row& row : rows) {
        CoordinatorHarness h;
        h.coordinator->start(url(h.file("s.png", "png")), row.purpose, row.requestId);
        const QString id = h.offeredId();
        // Purpose and request id have to reach the peer in the offer, and stay absent there when
        // the caller gave none.
        EXPECT_EQ(LumoFileOffer::fromJson(json::parseObject(h.last().payload)),
                  LumoFileOffer("s.png", 3, row.purpose, row.requestId));
        h.deliver(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
        h.ack(id, 0);
        h.deliver(CoordinatorHarness::frame("file.result", id, CoordinatorHarness::answer(row.ok)));
        EXPECT_EQ(h.events.back(), QString("status ") + row.status);
        EXPECT_TRUE(h.logs.contains(row.ok ? "文件发送结束，成功：true" : "文件发送结束，成功：false"));
        // Offer, one chunk and finish: the three bytes fit in a single chunk, and neither a good
        // nor a bad result is answered with another frame.
        EXPECT_EQ(h.sent.size(), 3u);
    }
}

// A refused start must leave no trace: no busy event, no status and no frame. The kind of
// exception tells the cases apart, a `LumoError` for a folder and a `std::system_error` for a file
// that isn't there.
TEST(TransferSending, StartRefusals) {
    CoordinatorHarness h;
    const QString cleanup = h.file("cleanup.tmp", "x");
    EXPECT_THROW(h.coordinator->start(url(h.dir.path()), std::nullopt, std::nullopt, url(cleanup)), LumoError);
    EXPECT_TRUE(QFileInfo::exists(cleanup)) << "a failed start leaves the cleanup item to the caller";
    EXPECT_THROW(h.coordinator->start(url(h.dir.filePath("missing"))), std::system_error);
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(h.sent.empty());

    h.coordinator->start(url(h.file("a", "a")));
    // Drops the events of the accepted start, so that anything found below can only come from the
    // refused second one.
    h.events.clear();
    EXPECT_EQ(lumoErrorOf([&] { h.coordinator->start(url(h.file("b", "b"))); }), "已有文件正在发送");
    EXPECT_TRUE(h.events.empty());
    // Still just the offer of the first file: the refused start neither offers the second file nor
    // cancels the first.
    EXPECT_EQ(h.sent.size(), 1u);
}

// A refusal by the peer is an end it already knows about, so no "file.cancel" follows the offer.
// The cleanup item is removed all the same, since this start had succeeded.
TEST(TransferSending, RefusedOfferEndsWithoutNotice) {
    CoordinatorHarness h;
    const QString cleanup = h.dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(cleanup));
    h.coordinator->start(url(h.file("a", "a")), std::nullopt, std::nullopt, url(cleanup));
    h.deliver(CoordinatorHarness::frame("file.ready", h.offeredId(), CoordinatorHarness::answer(false)));
    EXPECT_FALSE(h.coordinator->sending());
    EXPECT_TRUE(CoordinatorHarness::removed(cleanup));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer"}));
    EXPECT_EQ(h.statuses(), "等待对方接收文件：a|对方拒绝接收文件");
    EXPECT_TRUE(h.logs.contains("文件传输结束：对方拒绝接收文件"));
}

TEST(TransferSending, MismatchedFramesAreIgnoredAndTheTimeOutStillFires) {
    // Only the wait for a chunk's acknowledgement is short here; the offer and the finish have an
    // hour, so the time-out at the end belongs to the chunk step.
    CoordinatorHarness h(LumoTransferTimeouts{1h, 300ms, 1h, 1h, 1h, 1h});
    // One byte over a chunk gives two chunks, so after the first acknowledgement chunk 1 is still
    // open while the wrong frames arrive.
    h.coordinator->start(url(h.file("a", randomBytes(chunk + 1))));
    const QString id = h.offeredId();
    using H = CoordinatorHarness;
    // A valid ready carries the offer's id and neither a transfer id nor a sequence. These frames
    // break one of those rules each, and the fourth is a result that comes before anything was
    // sent.
    h.deliver(H::frame("file.ready", id, H::answer(true), id));
    h.deliver(H::frame("file.ready", id, H::answer(true), std::nullopt, 0));
    h.deliver(H::frame("file.ready", "other", H::answer(true)));
    h.deliver(H::frame("file.result", id, H::answer(true)));
    ASSERT_EQ(h.sent.size(), 1u) << "no chunk before a plain ready";
    h.deliver(H::frame("file.ready", id, H::answer(true)));
    ASSERT_EQ(h.sent.size(), 2u);
    h.ack(id, 0);
    ASSERT_EQ(h.sent.size(), 3u);
    // Taken while chunk 1 awaits its acknowledgement. None of the frames below may move the
    // transfer on, end it or raise an event, so both counts have to stay as they are.
    const auto eventsBefore = h.events.size();
    h.deliver(H::frame("file.ready", id, H::answer(true)));               // second ready
    h.deliver(H::frame("file.chunk.ack", id, "x", id, 1));                // payload not empty
    h.deliver(H::frame("file.chunk.ack", id, {}, std::nullopt, 1));       // no transferId
    h.ack(id, 0);                                                         // previous chunk
    h.deliver(H::frame("file.chunk.ack", id, {}, QString("other"), 1));   // other transferId
    h.deliver(H::frame("file.result", id, H::answer(true)));              // before finish
    h.deliver(H::frame("file.unknown", id));
    EXPECT_EQ(h.sent.size(), 3u);
    EXPECT_EQ(h.events.size(), eventsBefore);

    ASSERT_TRUE(h.waitForStatus("文件发送超时"));
    EXPECT_EQ(h.last().header, LumoHeader(1, id, "file.cancel", std::nullopt, std::nullopt));
    EXPECT_TRUE(h.last().payload.isEmpty());
    EXPECT_FALSE(h.coordinator->sending());
}

TEST(TransferSending, EachPhaseTimesOut) {
    // The first three limits cover the wait for the ready, for a chunk's acknowledgement and for
    // the result. Each row shortens one of them, so a time-out can only come from the phase under
    // test.
    const LumoTransferTimeouts rows[] = {{50ms, 1h, 1h, 1h, 1h, 1h},
                                         {1h, 50ms, 1h, 1h, 1h, 1h},
                                         {1h, 1h, 50ms, 1h, 1h, 1h}};
    for (int phase = 0; phase < 3; ++phase) {
        CoordinatorHarness h(rows[phase]);
        const QString cleanup = h.file("cleanup", "c");
        // Only phase 1 needs content. With an empty file the ready leads straight to the finish,
        // which puts phase 2 in its wait without any acknowledgement.
        h.coordinator->start(url(h.file("a", phase == 1 ? "a" : "")), std::nullopt, std::nullopt, url(cleanup));
        const QString id = h.offeredId();
        if (phase > 0) h.deliver(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
        EXPECT_EQ(h.last().header.type, phase == 0 ? "file.offer" : phase == 1 ? "file.chunk" : "file.finish");
        ASSERT_TRUE(h.waitForStatus("文件发送超时")) << phase;
        EXPECT_EQ(h.last().header.type, "file.cancel");
        EXPECT_EQ(h.last().header.id, id);
        EXPECT_TRUE(CoordinatorHarness::removed(cleanup));
        EXPECT_EQ(h.events[h.events.size() - 2], "busy false");
        EXPECT_TRUE(h.logs.contains("文件传输结束：文件发送超时"));
    }
}

TEST(TransferSending, UnreadableAnswerFailsTheTransferAndTellsThePeer) {
    CoordinatorHarness h;
    h.coordinator->start(url(h.file("a", "a")));
    const QString id = h.offeredId();
    // "ok" is a string where a boolean is expected. The answer can't be taken as a yes or a no, so
    // the transfer fails, and unlike after a refusal the peer is told with "file.cancel".
    h.deliver(CoordinatorHarness::frame("file.ready", id, R"({"ok":"yes"})"));
    const QString description = "未能读取数据，因为“ok”的类型不正确。";
    EXPECT_EQ(h.events.back(), "status 文件传输失败：" + description);
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer", "file.cancel"}));
    EXPECT_EQ(h.last().header.id, id);
    const auto errors = h.logs.entries("文件传输");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().level, log::Level::error);
    EXPECT_EQ(errors.front().message, "文件传输失败：" + description);
    EXPECT_FALSE(h.coordinator->sending());
}

// The size in the offer is a promise to the peer, so a file that no longer matches it must end in
// "file.cancel" and not in a finish.
TEST(TransferSending, FileThatChangesDuringTheTransferFailsIt) {
    for (bool grow : {true, false}) {
        CoordinatorHarness h;
        const QString path = h.file("a", randomBytes(2 * chunk));
        h.coordinator->start(url(path));
        const QString id = h.offeredId();
        h.deliver(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
        // Cut to one chunk, the file has nothing left for sequence 1, and the failure must show
        // after the first acknowledgement. The grown file still holds both promised chunks, so the
        // second is acknowledged too before the failure is expected.
        if (grow)
            appendFile(path, "more");
        else
            ASSERT_TRUE(QFile::resize(path, chunk));
        h.ack(id, 0);
        if (grow) h.ack(id, 1);
        EXPECT_EQ(h.events.back(), "status 文件传输失败：文件在传输期间发生变化") << grow;
        EXPECT_EQ(h.last().header.type, "file.cancel");
        EXPECT_FALSE(h.coordinator->sending());
    }
}

// Fails the write of one kind of frame per round. The script goes just far enough for that frame
// to be sent: nothing more for the offer, a ready for the chunk, a ready and an acknowledgement
// for the finish.
TEST(TransferSending, FailedWriteEndsTheTransferOnALaterTurnWithoutNotice) {
    for (const char* failing : {"file.offer", "file.chunk", "file.finish"}) {
        CoordinatorHarness h;
        h.failWrite = [failing](const LumoFrame& f) { return f.header.type == failing ? brokenConnection() : nullptr; };
        // Stays empty until the failing frame's completion has run, which keeps "not reported yet"
        // apart from "reported, and no longer sending".
        std::optional<bool> sendingAfterTheFailedWrite;
        h.afterCompletion = [&](const LumoFrame& f) {
            if (f.header.type == failing) sendingAfterTheFailedWrite = h.coordinator->sending();
        };
        h.coordinator->start(url(h.file("a", "a")));
        const QString id = h.offeredId();
        if (QString(failing) != "file.offer") h.deliverNow(CoordinatorHarness::frame("file.ready", id, CoordinatorHarness::answer(true)));
        if (QString(failing) == "file.finish") {
            // The chunk may go out on a later turn. An acknowledgement delivered before it would
            // match nothing and be ignored, and the finish would never come.
            ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.chunk"; }));
            h.deliverNow(CoordinatorHarness::frame("file.chunk.ack", id, {}, id, 0));
        }
        ASSERT_TRUE(waitFor([&] { return sendingAfterTheFailedWrite.has_value(); })) << failing;
        EXPECT_TRUE(*sendingAfterTheFailedWrite) << "never inside the operation that sent: " << failing;
        ASSERT_TRUE(h.waitForStatus("文件发送失败：连接已断开")) << failing;
        EXPECT_FALSE(h.coordinator->sending());
        EXPECT_EQ(h.last().header.type, failing) << "no file.cancel after a failed write";
        EXPECT_EQ(h.events[h.events.size() - 2], "busy false");
    }
}

TEST(TransferSending, WriteFailureFromAnotherThread) {
    CoordinatorHarness h;
    h.holdCompletions = true;
    h.coordinator->start(url(h.file("a", "a")));
    // The held completion is called on a foreign thread, and the join makes sure the failure has
    // been reported before the next check. Sending must still be true then, because the end is
    // handled on a later turn of this thread.
    std::thread writer([&] { h.heldCompletions.front().first(brokenConnection()); });
    writer.join();
    EXPECT_TRUE(h.coordinator->sending());
    ASSERT_TRUE(h.waitForStatus("文件发送失败：连接已断开"));
}

TEST(TransferSending, WriteFailureAfterTheCoordinatorIsGoneDoesNothing) {
    // Reported after the drop, or reported before it and due on a later turn: neither may act
    // on what the coordinator left behind. Its callbacks wrote into the harness's event list,
    // which outlives it.
    for (bool reportedBeforeTheDrop : {false, true}) {
        CoordinatorHarness h;
        h.holdCompletions = true;
        h.coordinator->start(url(h.file("a", "a")));
        const std::vector<QString> events = h.events;
        // A copy of the callback, so the test can go on calling it after the coordinator is
        // destroyed, as a connection that finishes late would.
        auto completion = h.heldCompletions.front().first;
        if (reportedBeforeTheDrop) completion(brokenConnection());
        h.coordinator.reset();
        completion(brokenConnection());
        completion(nullptr);
        // Runs what was queued for a later turn, including an end that was already due when the
        // coordinator went away.
        QCoreApplication::processEvents();
        EXPECT_EQ(h.events, events) << reportedBeforeTheDrop;
    }
}

TEST(TransferSending, PeerCancelEndsTheOutgoingTransfer) {
    CoordinatorHarness h;
    const QString cleanup = h.file("cleanup", "c");
    h.coordinator->start(url(h.file("a", "a")), std::nullopt, std::nullopt, url(cleanup));
    const QString id = h.offeredId();
    // A cancel with a foreign id must pass without any effect, not even a log entry; the two
    // events counted below are the busy and status from the start.
    h.deliver(CoordinatorHarness::frame("file.cancel", "someone-else"));
    EXPECT_TRUE(h.coordinator->sending());
    EXPECT_EQ(h.events.size(), 2u);
    EXPECT_TRUE(h.logs.entries().empty());
    // The id alone decides: the payload isn't JSON, yet the cancel counts. No "file.cancel" goes
    // back, as the peer ended the transfer itself.
    h.deliver(CoordinatorHarness::frame("file.cancel", id, "ignored payload"));
    EXPECT_FALSE(h.coordinator->sending());
    EXPECT_TRUE(CoordinatorHarness::removed(cleanup));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.offer"}));
    EXPECT_EQ(h.events, (std::vector<QString>{"busy true", "status 等待对方接收文件：a", "busy false",
                                              "status 对方取消了文件传输"}));
}
