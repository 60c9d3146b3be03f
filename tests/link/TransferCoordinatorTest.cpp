/*
 * Runs a coordinator with transfers in both directions and checks that each side keeps its own
 * state, time-out and identifier. A test starts a file, feeds in the peer's frames by hand and
 * then reads what came out: frames in sent, and state changes, status lines and endings in events,
 * in the order they happened. Where earlier steps would blur a check, events is cleared or the
 * size of sent is noted first.
 */
#include "CoordinatorHarness.h"

#include <QFileInfo>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;
using H = CoordinatorHarness;

TEST(TransferCoordinator, UnknownFileMessagesChangeNothing) {
    H h;
    h.coordinator->start(QUrl::fromLocalFile(h.file("a", "a")));
    h.events.clear();
    // Each type comes close to a real one without equalling it. Since the frames carry the
    // outgoing identifier, matching file.Cancel without regard to case would end the transfer.
    for (const char* type : {"file.offer.extra", "file.", "file.Cancel", "clipboard.text"})
        h.deliver(H::frame(type, h.offeredId(), "{}"));
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(h.coordinator->sending());
}

TEST(TransferCoordinator, CancelAll) {
    H idle;
    idle.coordinator->cancelAll(true);
    EXPECT_TRUE(idle.events.empty());
    EXPECT_TRUE(idle.sent.empty());

    // The local events are the same either way. The flag decides only whether the peer gets a
    // file.cancel for each side, outgoing first.
    for (bool notify : {false, true}) {
        H h;
        const QString cleanup = h.file("cleanup", "c");
        h.coordinator->start(QUrl::fromLocalFile(h.file("out", "o")), std::nullopt, std::nullopt,
                             QUrl::fromLocalFile(cleanup));
        const QString outgoing = h.offeredId();
        h.offer("IN", LumoFileOffer("in.png", 5, QString("clipboard-image")));
        h.choose("in.png");
        // Two of the five offered bytes are in, so the cancel finds an unfinished part file to
        // remove.
        h.chunk("IN", 0, "12");
        h.events.clear();
        const auto sentBefore = h.sent.size();
        h.coordinator->cancelAll(notify);
        EXPECT_EQ(h.events, (std::vector<QString>{"busy false", "status 文件发送已取消", "receiving false",
                                                  "ended in.png false", "status 文件接收已取消"}));
        EXPECT_FALSE(h.coordinator->sending());
        std::vector<QString> cancels;
        for (size_t i = sentBefore; i < h.sent.size(); ++i) {
            EXPECT_EQ(h.sent[i].header.type, "file.cancel");
            cancels.push_back(h.sent[i].header.id);
        }
        const std::vector<QString> expected = notify ? std::vector<QString>{outgoing, "IN"} : std::vector<QString>{};
        EXPECT_EQ(cancels, expected);
        // The source stays, while the cleanup file and the part file go.
        EXPECT_TRUE(comesToHold(h.dir.path(), {"out"})) << everythingIn(h.dir.path()).join(' ').toStdString();
    }
}

TEST(TransferCoordinator, BothDirectionsAtOnce) {
    H h;
    // Both sizes are just over one chunk, so each direction needs chunks 0 and 1 and the steps
    // below can interleave them. The seeds differ so that bytes mixed up between the sides would
    // show.
    const QByteArray outBytes = randomBytes(LumoFileTransfer::chunkSize + 3, 1);
    const QByteArray inBytes = randomBytes(LumoFileTransfer::chunkSize + 9, 2);
    h.coordinator->start(QUrl::fromLocalFile(h.file("out.bin", outBytes)));
    const QString out = h.offeredId();
    h.offer("IN", LumoFileOffer("in.bin", inBytes.size()));
    h.deliver(H::frame("file.ready", out, H::answer(true)));
    h.choose("in.bin");
    h.chunk("IN", 0, inBytes.first(LumoFileTransfer::chunkSize));
    h.ack(out, 0);
    h.chunk("IN", 1, inBytes.sliced(LumoFileTransfer::chunkSize));
    h.ack(out, 1);
    h.finish("IN", inBytes);
    h.deliver(H::frame("file.result", out, H::answer(true)));

    QByteArray sentBytes;
    for (const LumoFrame& f : h.sent)
        if (f.header.type == "file.chunk") sentBytes += f.payload;
    EXPECT_EQ(sentBytes, outBytes);
    EXPECT_EQ(readFile(h.dir.filePath("in.bin")), inBytes);
    EXPECT_TRUE(h.hasStatus("文件已接收并保存"));
    EXPECT_EQ(h.events.back(), "status 文件已发送并由对方保存");
}

TEST(TransferCoordinator, CancellingOneSideLeavesTheOtherAndItsTimeOut) {
    // The incoming side is cancelled by the peer; the outgoing side then still times out by
    // itself, which shows its time-out survived.
    H h(LumoTransferTimeouts{1h, 150ms, 1h, 1h, 1h, 1h});
    h.coordinator->start(QUrl::fromLocalFile(h.file("out.bin", "data")));
    const QString out = h.offeredId();
    h.deliver(H::frame("file.ready", out, H::answer(true)));
    h.offer("IN", LumoFileOffer("in.bin", 4));
    h.choose("in.bin");
    h.deliver(H::frame("file.cancel", "IN"));
    EXPECT_EQ(h.events.back(), "status 对方取消了文件传输");
    EXPECT_TRUE(h.coordinator->sending());
    // The peer accepted but never acknowledges the chunk. With the other time-outs at an hour,
    // only the one of 150 ms can run out.
    ASSERT_TRUE(h.waitForStatus("文件发送超时"));
    EXPECT_EQ(h.last().header.id, out);

    // And the other way round: the outgoing side fails, the incoming one completes.
    H g;
    g.coordinator->start(QUrl::fromLocalFile(g.file("out.bin", "data")));
    g.offer("IN", LumoFileOffer("in.bin", 2));
    g.choose("in.bin");
    // The number 1 is not the boolean true, so this answer ends the outgoing side.
    g.deliver(H::frame("file.ready", g.offeredId(), R"({"ok":1})"));
    EXPECT_FALSE(g.coordinator->sending());
    g.chunk("IN", 0, "ok");
    g.finish("IN", "ok");
    EXPECT_EQ(readFile(g.dir.filePath("in.bin")), "ok");
}

TEST(TransferCoordinator, ATransferIdentifierSharedByBothSidesEndsBoth) {
    H h;
    h.coordinator->start(QUrl::fromLocalFile(h.file("out.bin", "data")));
    const QString id = h.offeredId();
    h.offer(id, LumoFileOffer("in.bin", 2));
    EXPECT_EQ(h.last().payload, H::answer(false)) << "an offer under the outgoing identifier is refused";
    // The offer above was refused, so this cancel meets the outgoing transfer that holds the
    // identifier.
    h.deliver(H::frame("file.cancel", id));
    EXPECT_FALSE(h.coordinator->sending());
    EXPECT_EQ(h.events.back(), "status 对方取消了文件传输");
    EXPECT_TRUE(h.logs.contains("文件传输结束：对方取消了文件传输"));
}
