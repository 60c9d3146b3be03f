/*
 * Plays the sending phone against a coordinator that receives, and checks the frames, events, log
 * lines and files that result. The normal path is an offer, a chosen destination answered by
 * file.ready, chunks that are each acknowledged, and a finish record answered by file.result.
 * Until the finish record is verified, the bytes sit in a part file beside the destination. The
 * tests then break this path at each stage, and mostly expect the same ending: one file.cancel to
 * the phone, a closing status and no part file left. Deletion may happen on another thread, so
 * many tests wait for the folder to reach its final content instead of looking once.
 */
#include "CoordinatorHarness.h"
#include "support/FileSizeLimit.h"

#include <QFileInfo>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;
using H = CoordinatorHarness;

namespace {

// This is 262144 bytes, as the log line of the first test shows: two chunks and 5 bytes make
// 524293.
constexpr qint64 chunk = LumoFileTransfer::chunkSize;

}  // namespace

TEST(TransferReceiving, ReceivesAFileInOrder) {
    H h;
    const QByteArray bytes = randomBytes(2 * chunk + 5);
    h.offer("T1", LumoFileOffer("notes.txt", bytes.size()));
    EXPECT_EQ(h.events, (std::vector<QString>{"receiving true"}));
    ASSERT_EQ(h.chooserOffers.size(), 1u);
    EXPECT_EQ(h.chooserOffers[0], LumoFileOffer("notes.txt", bytes.size()));
    EXPECT_TRUE(h.sent.empty()) << "nothing is answered before the destination is known";

    h.choose("notes.txt");
    EXPECT_EQ(h.events.back(), "status 正在接收文件：notes.txt");
    EXPECT_EQ(h.last().header, LumoHeader(1, "T1", "file.ready", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, QByteArray(R"({"ok":true})"));

    // The offered size needs three chunks: two full ones and a last one of 5 bytes, since mid
    // stops at the end of the data. Each acknowledgement repeats the sequence it answers and
    // carries the identifier a second time as transferId.
    for (qint64 sequence = 0; sequence < 3; ++sequence) {
        h.chunk("T1", sequence, bytes.mid(sequence * chunk, chunk));
        EXPECT_EQ(h.last().header, LumoHeader(1, "T1", "file.chunk.ack", QString("T1"), sequence));
        EXPECT_TRUE(h.last().payload.isEmpty());
    }
    // All bytes have arrived, yet they are still under the part name. Only the finish record turns
    // them into the destination file.
    EXPECT_EQ(partFiles(h.dir.path()).size(), 1);
    // Remembers where the events of the finish step begin, so that their exact order can be
    // compared without the earlier ones.
    const auto eventsBeforeFinish = h.events.size();
    h.finish("T1", bytes);
    EXPECT_EQ(std::vector<QString>(h.events.begin() + eventsBeforeFinish, h.events.end()),
              (std::vector<QString>{"receiving false", "ended notes.txt true", "status 文件已接收并保存"}));
    EXPECT_TRUE(h.logs.contains("文件接收成功，字节数：524293"));
    EXPECT_EQ(h.last().header, LumoHeader(1, "T1", "file.result", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(readFile(h.dir.filePath("notes.txt")), bytes);
    EXPECT_EQ(everythingIn(h.dir.path()), QStringList({"notes.txt"}));
}

TEST(TransferReceiving, ZeroBytesAndAnAnswerInsideTheChooser) {
    H h;
    // The chooser answers before the offer call returns. The incoming record must therefore be in
    // place before the chooser is called, or the answer would find no transfer to belong to.
    h.answerAtOnce = [&](const LumoFileOffer& offer) {
        EXPECT_EQ(h.events, (std::vector<QString>{"receiving true"})) << "the record exists before the chooser runs";
        return std::optional<QUrl>(QUrl::fromLocalFile(h.dir.filePath(offer.name)));
    };
    h.offer("Z", LumoFileOffer("empty.txt", 0));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready"}));
    // An empty file has no chunk, since a chunk without bytes is refused. The finish record
    // follows file.ready directly and must still create the file.
    h.finish("Z", {});
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.result"}));
    EXPECT_TRUE(QFileInfo::exists(h.dir.filePath("empty.txt")));
    EXPECT_EQ(QFileInfo(h.dir.filePath("empty.txt")).size(), 0);
    EXPECT_EQ(h.events.back(), "status 文件已接收并保存");
}

TEST(TransferReceiving, TheFirstChunkTimeOutReplacesTheDestinationTimeOut) {
    // Only the fifth time-out is short; it covers the wait for the first chunk. If the destination
    // time-out were still the one running after the answer, nothing would expire for an hour and
    // the wait below would fail.
    H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, 60ms, 1h});
    h.answerAtOnce = [&](const LumoFileOffer& o) { return std::optional<QUrl>(QUrl::fromLocalFile(h.dir.filePath(o.name))); };
    h.offer("T", LumoFileOffer("a", 10));
    ASSERT_TRUE(h.waitForStatus("文件接收超时"));
    EXPECT_EQ(h.last().header, LumoHeader(1, "T", "file.cancel", std::nullopt, std::nullopt));
    EXPECT_TRUE(comesToHold(h.dir.path()));
}

TEST(TransferReceiving, TimeOutsOfTheIncomingSide) {
    // Waiting for the destination, then after each acknowledgement.
    {
        // The fourth time-out covers the wait for a destination, so the offer is left unanswered.
        H h(LumoTransferTimeouts{1h, 1h, 1h, 60ms, 1h, 1h});
        h.offer("T", LumoFileOffer("a", 10));
        ASSERT_TRUE(h.waitForStatus("文件接收超时"));
        EXPECT_EQ(h.sentTypes(), QStringList({"file.cancel"}));
        EXPECT_EQ(h.events, (std::vector<QString>{"receiving true", "receiving false", "ended a false",
                                                  "status 文件接收超时"}));
        // The chooser cannot be taken back once asked, so its answer may come after the transfer
        // ended. Letting things settle first gives a wrong file.ready or part file the chance to
        // appear before the checks.
        h.chooseNow(QUrl::fromLocalFile(h.dir.filePath("a")));
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(h.sentTypes(), QStringList({"file.cancel"})) << "a late answer does nothing";
        EXPECT_TRUE(comesToHold(h.dir.path()));
    }
    {
        // The sixth time-out runs after an acknowledgement. Five of the ten bytes arrive and then
        // the phone falls silent.
        H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, 1h, 60ms});
        h.offer("T", LumoFileOffer("a", 10));
        h.choose("a");
        h.chunk("T", 0, "01234");
        EXPECT_EQ(partFiles(h.dir.path()).size(), 1);
        ASSERT_TRUE(h.waitForStatus("文件接收超时"));
        EXPECT_EQ(h.last().header.type, "file.cancel");
        EXPECT_TRUE(comesToHold(h.dir.path()));
    }
}

// An offer that breaks a rule gets file.cancel and an error in the log, but no event and no
// chooser, so the user is never asked about it. A valid offer that merely comes at a bad time is
// answered with file.ready and false instead, as the next test shows.
TEST(TransferReceiving, HostileOffersAreTurnedAwayWithCancel) {
    struct Row {
        const char* name;
        LumoFrame frame;
        // Used by the rows whose body can be read but whose values are not allowed. The other rows
        // name the message of the earlier step that stops them, such as reading the JSON or
        // checking the frame.
        const char* error = "文件信息无效";
    };
    // Builds the body through the offer's own JSON writer, so a hostile name arrives properly
    // escaped and is refused for its content, not for broken JSON.
    const auto offerBody = [](const QString& name, qint64 size, const char* purpose = nullptr,
                              const char* requestId = nullptr) {
        LumoFileOffer offer(name, size);
        if (purpose) offer.purpose = purpose;
        if (requestId) offer.requestId = requestId;
        return H::body(offer.toJson());
    };
    QByteArray padded = R"({"name":"a","size":1,"pad":")";
    // The two bytes taken off make room for the closing quote and brace, which brings the body to
    // exactly 2049 bytes. It is still valid JSON with an acceptable name and size, so only its
    // length can be the reason for refusal.
    padded += QByteArray(2049 - padded.size() - 2, 'x') + "\"}";
    // Limits are tested one step past their edge: the maximum size plus 1, and 67108865 bytes for
    // an image, which is 64 MiB plus 1. The size 1e30 does not fit a 64-bit integer, so it already
    // fails while the body is read and gives a different message.
    const Row rows[] = {
        {"dot dot", H::frame("file.offer", "X", offerBody("..", 1))},
        {"slash", H::frame("file.offer", "X", offerBody("../../etc/passwd", 1))},
        {"backslash", H::frame("file.offer", "X", offerBody("..\\x", 1))},
        {"control character", H::frame("file.offer", "X", offerBody("a\x01z", 1))},
        {"newline", H::frame("file.offer", "X", offerBody("a\nb", 1))},
        {"300-byte name", H::frame("file.offer", "X", offerBody(QString(300, u'n'), 1))},
        {"negative size", H::frame("file.offer", "X", offerBody("a", -1))},
        {"size over the maximum", H::frame("file.offer", "X", offerBody("a", LumoFileTransfer::maximumSize + 1))},
        {"size beyond 64 bits", H::frame("file.offer", "X", R"({"name":"a","size":1e30})"),
         "未能读取数据，因为“size”的类型不正确。"},
        {"image over 64 MiB", H::frame("file.offer", "X", offerBody("a.png", 67108865, "clipboard-image"))},
        {"clipboard image with requestId", H::frame("file.offer", "X", offerBody("a.png", 1, "clipboard-image", "R"))},
        {"not JSON", H::frame("file.offer", "X", "{oops"), "未能读取数据，因为它的格式不正确。"},
        {"no size", H::frame("file.offer", "X", R"({"name":"a"})"), "未能读取数据，因为缺少“size”。"},
        {"body of 2049 bytes", H::frame("file.offer", "X", padded), "文件请求无效"},
        {"sequence in the header", H::frame("file.offer", "X", offerBody("a", 1), std::nullopt, 0), "文件请求无效"},
        {"transferId in the header", H::frame("file.offer", "X", offerBody("a", 1), QString("X")), "文件请求无效"},
    };
    for (const Row& row : rows) {
        H h;
        h.deliver(row.frame);
        EXPECT_EQ(h.sentTypes(), QStringList({"file.cancel"})) << row.name;
        EXPECT_EQ(h.last().header, LumoHeader(1, "X", "file.cancel", std::nullopt, std::nullopt)) << row.name;
        EXPECT_TRUE(h.events.empty()) << row.name;
        EXPECT_TRUE(h.chooserOffers.empty()) << row.name;
        const auto logs = h.logs.entries("文件传输");
        ASSERT_EQ(logs.size(), 1u) << row.name;
        EXPECT_EQ(logs[0].level, log::Level::error);
        EXPECT_EQ(logs[0].message, QString("文件传输失败：") + row.error) << row.name;
    }
    H h;
    // Index size - 3 is the last padding character, just before the closing quote and brace.
    // Removing it keeps the JSON valid and leaves 2048 bytes, the longest body accepted.
    padded.remove(padded.size() - 3, 1);
    ASSERT_EQ(padded.size(), 2048);
    h.deliver(H::frame("file.offer", "X", padded));
    EXPECT_EQ(h.chooserOffers.size(), 1u) << "a body of exactly 2048 bytes is read";
}

TEST(TransferReceiving, WellFormedOffersThatCannotBeTakenAreRefused) {
    H h;
    h.coordinator->start(QUrl::fromLocalFile(h.file("out.txt", "out")));
    const QString outgoingId = h.offeredId();
    // The identifier already belongs to the outgoing file, and one identifier cannot name both
    // directions.
    h.offer(outgoingId, LumoFileOffer("echo", 1));
    EXPECT_EQ(h.last().header, LumoHeader(1, outgoingId, "file.ready", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, H::answer(false));
    EXPECT_TRUE(h.chooserOffers.empty());

    h.offer("IN", LumoFileOffer("first", 3));
    h.choose("first");
    const auto events = h.events;
    // Only one incoming transfer runs at a time. The second offer is refused under its own
    // identifier, so the phone can tell which one was meant.
    h.offer("SECOND", LumoFileOffer("second", 3));
    EXPECT_EQ(h.last().header, LumoHeader(1, "SECOND", "file.ready", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, H::answer(false));
    EXPECT_EQ(h.events, events) << "no status, the running transfer goes on";
    EXPECT_TRUE(h.logs.entries("文件传输").empty());

    // Finishing the first file proves that the refusal disturbed neither its sequence count nor
    // its part file.
    h.chunk("IN", 0, "abc");
    h.finish("IN", "abc");
    EXPECT_EQ(readFile(h.dir.filePath("first")), "abc");
    EXPECT_TRUE(h.coordinator->sending()) << "the outgoing side was never touched";
}

TEST(TransferReceiving, ABadOfferUnderTheIncomingIdentifierEndsThatTransfer) {
    H h;
    h.offer("IN", LumoFileOffer("a", 3));
    h.choose("a");
    // A bad offer is a failure for the identifier it carries. Here that is the running transfer,
    // so it ends with a status, unlike a bad offer under an unknown identifier, which leaves only
    // a log line and a file.cancel.
    h.deliver(H::frame("file.offer", "IN", "not json"));
    EXPECT_EQ(h.events.back(), "status 文件传输失败：未能读取数据，因为它的格式不正确。");
    EXPECT_EQ(h.last().header, LumoHeader(1, "IN", "file.cancel", std::nullopt, std::nullopt));
    EXPECT_TRUE(comesToHold(h.dir.path()));
}

TEST(TransferReceiving, DestinationRefusedOrUnusable) {
    {
        H h;
        h.offer("T", LumoFileOffer("a", 3));
        h.choose(std::nullopt);
        EXPECT_EQ(h.events, (std::vector<QString>{"receiving true", "receiving false", "ended a false",
                                                  "status 已取消接收文件"}));
        EXPECT_EQ(h.sentTypes(), QStringList({"file.cancel"}));
    }
    {
        H h;
        h.offer("T", LumoFileOffer("a", 3));
        // The part file is created beside the destination, so a missing folder shows up as soon as
        // the destination is chosen, before file.ready is sent.
        h.choose(QUrl::fromLocalFile(h.dir.filePath("missing/a")));
        EXPECT_EQ(h.events.back(), "status 无法接收文件：无法创建临时文件（2）");
        EXPECT_EQ(h.sentTypes(), QStringList({"file.cancel"}));
    }
    {
        H h;
        h.offer("T", LumoFileOffer("a", 3));
        // Copied out first so that the same completion can be called again after choose has
        // answered it. The first answer stands: no second file.ready goes out, and no part file is
        // made for b.
        auto completion = *h.pendingChoice;
        h.choose("a");
        completion(QUrl::fromLocalFile(h.dir.filePath("b")));
        EXPECT_EQ(h.sentTypes(), QStringList({"file.ready"})) << "a repeated answer does nothing";
        EXPECT_EQ(partFiles(h.dir.path()).size(), 1);
    }
}

TEST(TransferReceiving, BadChunksEndTheTransferAndDeleteThePartFile) {
    struct Row {
        const char* name;
        // Brings the transfer from the bare offer to the bad chunk. Rows that call choose first
        // get past the destination step, so that the chunk itself is what fails.
        std::function<void(H&)> act;
        // Null marks the row where the running transfer must survive.
        const char* error;
    };
    // A chunk must name its transfer in both the identifier and transferId, carry the next
    // sequence starting at 0, hold between 1 byte and one full chunk, and stay within the offered
    // size. Missing or foreign identification gives one message, and a bad order or length gives
    // the other.
    const Row rows[] = {
        {"chunk before the destination", [](H& h) { h.chunk("T", 0, "a"); }, "文件分块标识无效"},
        {"first chunk with sequence 1", [](H& h) { h.choose("f"); h.chunk("T", 1, "a"); }, "文件分块无效或顺序错误"},
        {"repeated chunk", [](H& h) { h.choose("f"); h.chunk("T", 0, "a"); h.chunk("T", 0, "a"); }, "文件分块无效或顺序错误"},
        {"empty chunk", [](H& h) { h.choose("f"); h.chunk("T", 0, ""); }, "文件分块无效或顺序错误"},
        {"oversized chunk", [](H& h) { h.choose("f"); h.chunk("T", 0, randomBytes(chunk + 1)); }, "文件分块无效或顺序错误"},
        {"chunk past the offered size", [](H& h) { h.choose("f"); h.chunk("T", 0, randomBytes(chunk)); h.chunk("T", 1, randomBytes(11)); }, "文件分块无效或顺序错误"},
        {"no transferId", [](H& h) { h.choose("f"); h.deliver(H::frame("file.chunk", "T", "a", std::nullopt, 0)); }, "文件分块标识无效"},
        {"no sequence", [](H& h) { h.choose("f"); h.deliver(H::frame("file.chunk", "T", "a", QString("T"))); }, "文件分块标识无效"},
        {"transferId of another transfer", [](H& h) { h.choose("f"); h.deliver(H::frame("file.chunk", "T", "a", QString("U"), 0)); }, nullptr},
    };
    for (const Row& row : rows) {
        H h;
        // The size is chosen for two rows. A payload of chunk + 1 bytes still fits the offer, so
        // only the chunk limit refuses it; and a full chunk followed by 11 bytes passes the
        // offered size by exactly one.
        h.offer("T", LumoFileOffer("f", chunk + 10));
        row.act(h);
        if (!row.error) {
            // The failure names a transfer that does not exist: only the log line remains.
            EXPECT_EQ(h.events.back(), "status 正在接收文件：f") << row.name;
            EXPECT_TRUE(h.logs.contains("文件传输失败：文件分块标识无效")) << row.name;
            continue;
        }
        EXPECT_EQ(h.events.back(), QString("status 文件传输失败：") + row.error) << row.name;
        EXPECT_EQ(h.last().header, LumoHeader(1, "T", "file.cancel", std::nullopt, std::nullopt)) << row.name;
        EXPECT_TRUE(comesToHold(h.dir.path())) << row.name;
    }
}

// A destination that already exists must keep its old content until size and digest are verified,
// so every bad finish record has to leave keep.txt as it was.
TEST(TransferReceiving, FinishRecordsThatLieLeaveTheOldFile) {
    const QByteArray bytes = randomBytes(1000);
    struct Row {
        const char* name;
        LumoFrame finish;
        const char* error;
    };
    QByteArray longBody = H::body(LumoFileFinish(1000, H::digestOf(bytes)).toJson());
    // The padding goes in right after the opening brace. Its key, quotes and comma take 9 bytes,
    // which are subtracted so that the body comes to 1025. Size and digest in it are still
    // correct, so its length alone is wrong.
    longBody.insert(1, "\"pad\":\"" + QByteArray(1025 - longBody.size() - 9, 'x') + "\",");
    // The digest is compared as text, so even the right one in upper case is refused.
    const Row rows[] = {
        {"wrong digest", H::frame("file.finish", "T", H::body(LumoFileFinish(1000, H::digestOf("x")).toJson())), "文件大小或摘要校验失败"},
        {"upper-case digest", H::frame("file.finish", "T", H::body(LumoFileFinish(1000, H::digestOf(bytes).toUpper()).toJson())), "文件大小或摘要校验失败"},
        {"size that lies", H::frame("file.finish", "T", H::body(LumoFileFinish(999, H::digestOf(bytes)).toJson())), "文件大小或摘要校验失败"},
        {"body of 1025 bytes", H::frame("file.finish", "T", longBody), "文件结束消息无效"},
        {"transferId in the header", H::frame("file.finish", "T", H::body(LumoFileFinish(1000, H::digestOf(bytes)).toJson()), QString("T")), "文件结束消息无效"},
        {"not JSON", H::frame("file.finish", "T", "]"), "未能读取数据，因为它的格式不正确。"},
    };
    ASSERT_EQ(longBody.size(), 1025);
    for (const Row& row : rows) {
        H h;
        h.file("keep.txt", "old");
        h.offer("T", LumoFileOffer("keep.txt", 1000));
        h.choose("keep.txt");
        h.chunk("T", 0, bytes);
        h.deliver(row.finish);
        EXPECT_EQ(h.events.back(), QString("status 文件传输失败：") + row.error) << row.name;
        EXPECT_EQ(h.last().header.type, "file.cancel") << row.name;
        EXPECT_EQ(readFile(h.dir.filePath("keep.txt")), "old") << row.name;
        EXPECT_EQ(everythingIn(h.dir.path()), QStringList({"keep.txt"})) << row.name;
    }
    H h;
    h.file("keep.txt", "old");
    h.sendWholeFile("T", "keep.txt", bytes);
    EXPECT_EQ(readFile(h.dir.filePath("keep.txt")), bytes) << "replaced once the digest matched";
}

// Images are received like files but then passed to onScreenshot instead of being kept. Both
// purposes share this handler and differ in the status shown.
TEST(TransferReceiving, ImagesAreHandedOverAndDeleted) {
    struct Row {
        LumoFileOffer offer;
        const char* status;
    };
    const Row rows[] = {{LumoFileOffer("shot.png", 4, QString("screenshot"), QString("REQ")), "远程截图已复制到剪贴板"},
                        {LumoFileOffer("clip.png", 4, QString("clipboard-image")), "远程剪贴板图片已复制"}};
    for (const Row& row : rows) {
        H h;
        QByteArray seen;
        // The file must be read inside the handler, because it is deleted after the hand-over. The
        // co_return makes the lambda a coroutine, which the coordinator awaits.
        h.coordinator->onScreenshot = [&](LumoFileOffer offer, QUrl file) -> QCoro::Task<> {
            EXPECT_EQ(offer, row.offer);
            seen = readFile(file.toLocalFile());
            h.events.push_back("screenshot");
            co_return;
        };
        h.offer("I", row.offer);
        h.choose(row.offer.name);
        h.chunk("I", 0, "\x89PNG");
        h.finish("I", "\x89PNG");
        EXPECT_EQ(seen, "\x89PNG");
        // The handler's event comes before the end of the transfer, so success is reported only
        // once the image was taken over.
        EXPECT_EQ(h.events, (std::vector<QString>{"receiving true", "status 正在接收文件：" + row.offer.name, "screenshot",
                                                  "receiving false", "ended " + row.offer.name + " true",
                                                  QString("status ") + row.status}));
        EXPECT_EQ(h.last().header.type, "file.result");
        EXPECT_TRUE(comesToHold(h.dir.path()));
    }
}

TEST(TransferReceiving, ImageHandOverFailures) {
    // Covers a handler that was never set and one that throws. Both must turn into a failed
    // transfer, although all bytes arrived and matched.
    for (bool unset : {true, false}) {
        H h;
        if (!unset)
            h.coordinator->onScreenshot = [](LumoFileOffer, QUrl) -> QCoro::Task<> {
                // The co_return after the throw is never reached, but it makes this lambda a
                // coroutine. The error is thus kept in the task and comes out where the task is
                // awaited, not from the call itself.
                throw LumoError::message("图片无法读取");
                co_return;
            };
        h.offer("I", LumoFileOffer("shot.png", 1, QString("screenshot"), QString("REQ")));
        h.choose("shot.png");
        h.chunk("I", 0, "x");
        h.finish("I", "x");
        EXPECT_EQ(h.events.back(), unset ? "status 文件传输失败：无法处理截图" : "status 文件传输失败：图片无法读取");
        EXPECT_EQ(h.last().header.type, "file.cancel");
        EXPECT_TRUE(comesToHold(h.dir.path()));
        // The status is the last event, so the ending stands one before it.
        EXPECT_EQ(h.events[h.events.size() - 2], "ended shot.png false");
    }
}

TEST(TransferReceiving, FailedWrites) {
    {
        H h;
        // Only the acknowledgement fails to go out; file.ready before it is written normally.
        h.failWrite = [](const LumoFrame& f) { return f.header.type == "file.chunk.ack" ? brokenConnection() : nullptr; };
        h.offer("T", LumoFileOffer("a", 2));
        h.choose("a");
        h.deliverNow(H::frame("file.chunk", "T", "a", QString("T"), 0));
        // The chunk itself was accepted, so the transfer still looks healthy here. It ends when
        // the failure of the write is reported back, and with the connection broken no file.cancel
        // is tried.
        EXPECT_EQ(h.events.back(), "status 正在接收文件：a");
        ASSERT_TRUE(h.waitForStatus("文件发送失败：连接已断开"));
        EXPECT_EQ(h.last().header.type, "file.chunk.ack") << "no file.cancel";
        EXPECT_TRUE(comesToHold(h.dir.path()));
    }
    {
        H h;
        h.failWrite = [](const LumoFrame& f) { return f.header.type == "file.ready" ? brokenConnection() : nullptr; };
        h.offer("T", LumoFileOffer("a", 2));
        h.choose("a");
        ASSERT_TRUE(h.waitForStatus("文件发送失败：连接已断开"));
    }
    {
        // The result, a refusal and a cancel name no transfer: their failed writes are ignored.
        H h;
        h.failWrite = [](const LumoFrame&) { return brokenConnection(); };
        // The failures are kept back and delivered by hand below, after the transfers they belong
        // to have ended.
        h.holdCompletions = true;
        // Runs a whole transfer, so the completions of its file.ready and file.chunk.ack are also
        // held until T is over.
        h.sendWholeFile("T", "a", "ab");
        h.offer("U", LumoFileOffer("b", 1));
        h.choose(std::nullopt);
        h.deliver(H::frame("file.offer", "V", "bad"));
        h.coordinator->start(QUrl::fromLocalFile(h.file("marker", "m")));
        // Taken after the start, so that only events caused by the held completions are counted.
        const auto events = h.events.size();
        // The two cancels are the declined destination of U and the unreadable offer V.
        EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.result", "file.cancel",
                                              "file.cancel", "file.offer"}));
        // The last held completion is the offer's: when it fails, the outgoing transfer ends,
        // and that proves every completion before it was delivered without effect.
        for (auto& [completion, error] : h.heldCompletions) completion(error);
        ASSERT_TRUE(h.waitForStatus("文件发送失败：连接已断开"));
        EXPECT_EQ(h.events.size(), events + 2) << "busy false and the one status";
        EXPECT_EQ(readFile(h.dir.filePath("a")), "ab");
    }
}

// The disk refuses the second chunk: its acknowledgement went out, and the next step ends the
// transfer with the system's description, tells the phone and leaves nothing behind.
TEST(TransferReceiving, AFailedStoreEndsTheTransfer) {
    const QByteArray bytes = randomBytes(3 * chunk);
    // The first chunk fits under the limit with 100 bytes to spare, and the second crosses it.
    const FileSizeLimit limit(chunk + 100);
    // The store failure surfaces at whatever comes next. With three chunks offered that is another
    // chunk, and with two it is the finish record, so both paths must check for it.
    for (const qint64 offered : {3 * chunk, 2 * chunk}) {
        H h;
        h.offer("T", LumoFileOffer("big", offered));
        h.choose("big");
        h.chunk("T", 0, bytes.first(chunk));
        h.chunk("T", 1, bytes.sliced(chunk, chunk));
        EXPECT_EQ(h.last().header.type, "file.chunk.ack") << offered;
        if (offered == 3 * chunk)
            h.chunk("T", 2, bytes.sliced(2 * chunk));
        else
            h.finish("T", bytes.first(offered));
        EXPECT_EQ(h.events.back(), "status 文件传输失败：File too large") << offered;
        EXPECT_EQ(h.last().header, LumoHeader(1, "T", "file.cancel", std::nullopt, std::nullopt)) << offered;
        EXPECT_TRUE(comesToHold(h.dir.path())) << offered;
    }
}

TEST(TransferReceiving, CancelScreenshotOnlyForItsRequest) {
    H h;
    h.offer("F", LumoFileOffer("plain", 1));
    h.coordinator->cancelScreenshot("REQ");
    // The single event is the receiving true from the offer.
    EXPECT_EQ(h.events.size(), 1u) << "an ordinary file is not a screenshot";
    h.deliver(H::frame("file.cancel", "F"));
    EXPECT_EQ(h.events.back(), "status 对方取消了文件传输");
    // The peer ended the transfer itself, so no file.cancel goes back. No file.ready was sent
    // either, as no destination had been chosen.
    EXPECT_TRUE(h.sent.empty());

    h.offer("S", LumoFileOffer("shot.png", 1, QString("screenshot"), QString("REQ")));
    h.choose("shot.png");
    h.coordinator->cancelScreenshot("OTHER");
    EXPECT_EQ(h.events.back(), "status 正在接收文件：shot.png");
    // The request identifier selects the transfer, but the file.cancel to the phone carries the
    // transfer's own identifier, S.
    h.coordinator->cancelScreenshot("REQ");
    EXPECT_EQ(h.events.back(), "status 截图接收已取消");
    EXPECT_EQ(h.last().header, LumoHeader(1, "S", "file.cancel", std::nullopt, std::nullopt));
    EXPECT_TRUE(comesToHold(h.dir.path()));
}
