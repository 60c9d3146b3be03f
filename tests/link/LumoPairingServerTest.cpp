/*
 * Runs the pairing server against a phone on real connections and checks what the phone receives,
 * which events the server reports, what it logs and what happens to the token gate. A session has
 * to send one pair.request with the right token first; after the reply, frames pass in both
 * directions until either side closes. The server reports from its own thread, so a test waits for
 * an event count before it looks at the events. The gate belongs to the offer and is shared by the
 * sessions of a test, so a token spent on one connection is spent for the others.
 */
#include "PairingServerFixture.h"

#include "link/LumoFrame.h"
#include "support/LumoErrorOf.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// Builds a well-formed pairing request. Both optional header fields stay empty, because a request
// that carries a transferId or a sequence is closed unread by the gate.
QByteArray requestBytes(const QString& token, const QString& id = QStringLiteral("REQ-1")) {
    const QByteArray body = QJsonDocument(QJsonObject{{"token", token}}).toJson(QJsonDocument::Compact);
    return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, id, "pair.request", std::nullopt, std::nullopt), body));
}

// Takes the payload as raw bytes, so a test can put a body that is not valid JSON, or lacks a
// proper token, under any type.
QByteArray frameBytes(const QString& type, const QByteArray& payload, const QString& id) {
    return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), payload));
}

// Needs both flags: a missing key reads as false, so an answer that reports an error is not
// mistaken for a closed connection.
bool closed(const QJsonObject& answer) { return answer.value("ok").toBool() && answer.value("closed").toBool(); }

}  // namespace

TEST_F(PairingServerTest, TheRightTokenPairsAndFramesFlowBothWays) {
    startServer();
    EXPECT_TRUE(logs_.contains(QStringLiteral("配套服务启动，端口：%1").arg(port_)));

    ASSERT_TRUE(connect("a").value("ok").toBool());
    const QJsonObject reply = phone_.pair("a", offer_.token(), "REQ-42");
    const QJsonObject header = FakePhone::headerOf(reply);
    // Comparing the whole object also proves that the reply has no transferId or sequence key, and
    // that it repeats the request's id.
    EXPECT_EQ(header, (QJsonObject{{"version", 1}, {"id", "REQ-42"}, {"type", "pair.response"}}));
    EXPECT_EQ(FakePhone::payloadOf(reply), QByteArray(R"({"paired":true})"));
    ASSERT_TRUE(waitFor([&] { return events_.count("paired") == 1; }));
    // The session id from the paired event is the handle for sending to this phone and for
    // matching its later events.
    const QUuid id = events_.of("paired").front().session;
    EXPECT_TRUE(logs_.contains(QStringLiteral("设备配对成功")));
    EXPECT_TRUE(offer_.gate()->consumed());

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(phone_.send("a", "clipboard.text", QByteArray("text ") + QByteArray::number(i)).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return events_.count("frame") == 3; }));
    const auto frames = events_.of("frame");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[size_t(i)].session, id);
        EXPECT_EQ(frames[size_t(i)].frame->payload, QByteArray("text ") + QByteArray::number(i));
    }

    // The next frame the phone reads is ours: exactly one reply was written.
    EXPECT_EQ(sendAndWait(frame("clipboard.request", {}, "MAC-1"), id), QString());
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("a")).value("id"), "MAC-1");

    phone_.close("a");
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 1; }));
    EXPECT_EQ(events_.of("disconnected").front().session, id);
    // Every event of this run, from the start to the disconnect, has to come from the one pairing
    // thread.
    for (const auto& event : events_.all()) EXPECT_EQ(event.thread, QStringLiteral("dev.tavrel.pairing"));
    // Sending to a session that has gone still completes, with an error text. An empty text stands
    // for success in these tests.
    EXPECT_EQ(sendAndWait(frame("clipboard.text", "x"), id), QStringLiteral("连接已断开"));
}

TEST_F(PairingServerTest, AWrongTokenClosesWithoutAFrameAndCounts) {
    startServer();
    ASSERT_TRUE(connect("a").value("ok").toBool());
    // 43 characters is the length of a real token, so this attempt is refused for its content
    // rather than its size.
    EXPECT_TRUE(closed(phone_.pair("a", QString(43, u'A'))));
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 1; }));
    EXPECT_EQ(events_.count("paired"), 0u);
    EXPECT_EQ(offer_.gate()->failures(), 1);
    EXPECT_FALSE(logs_.contains(QStringLiteral("设备配对成功")));
}

// Each of these first reads closes the connection without asking the gate.
TEST_F(PairingServerTest, MalformedRequestsCloseWithoutAskingTheGate) {
    startServer();
    const QString token = offer_.token();
    const QByteArray body = QJsonDocument(QJsonObject{{"token", token}}).toJson(QJsonDocument::Compact);
    const auto withHeader = [&](std::optional<QString> transferId, std::optional<qint64> sequence) {
        return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, "R", "pair.request", transferId, sequence), body));
    };
    // Several rows carry the right token, such as "other type" and "two complete frames". If one
    // of them reached the gate, the token would be spent and the checks after the loop would
    // notice.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"other type", frameBytes("clipboard.text", body, "R")},
        {"transferId", withHeader(QStringLiteral("T"), std::nullopt)},
        {"sequence", withHeader(std::nullopt, 0)},
        {"token missing", frameBytes("pair.request", R"({"tok":"x"})", "R")},
        {"token not a string", frameBytes("pair.request", R"({"token":42})", "R")},
        {"payload not JSON", frameBytes("pair.request", "token", "R")},
        {"payload an array", frameBytes("pair.request", R"(["token"])", "R")},
        {"two complete frames", requestBytes(token) + frameBytes("clipboard.text", "x", "C")},
        {"broken lengths", QByteArray::fromHex("0000000000000001") + "x"},
        {"header too long", QByteArray::fromHex("0000400100000000")},
        {"header not JSON", QByteArray::fromHex("0000000300000000") + "abc"},
    };
    for (const auto& c : cases) {
        // The cases share one server and its events pile up, so each case waits for one disconnect
        // more than it found at its start.
        const size_t before = events_.count("disconnected");
        ASSERT_TRUE(connect("m").value("ok").toBool()) << c.name;
        phone_.sendRaw("m", c.bytes);
        const QJsonObject answer = phone_.waitClosed("m");
        EXPECT_TRUE(closed(answer)) << c.name;
        EXPECT_TRUE(answer.value("frames").toArray().isEmpty()) << c.name;
        phone_.close("m");
        EXPECT_TRUE(waitFor([&] { return events_.count("disconnected") == before + 1; })) << c.name;
    }
    // Checked once for the whole loop: a wrong token would have raised the failure count, and the
    // right one would have consumed the gate.
    EXPECT_EQ(offer_.gate()->failures(), 0);
    EXPECT_FALSE(offer_.gate()->consumed());
    EXPECT_EQ(events_.count("paired"), 0u);
}

TEST_F(PairingServerTest, ARequestPayloadOf1024BytesGoesToTheGateAnd1025DoNot) {
    startServer();
    // Builds valid JSON of an exact size around the right token. The prefix takes 10 + 43 + 9 = 62
    // bytes and the suffix 2, so size 1024 gets 960 filler bytes and size 1025 gets 961. Only the
    // length differs between the two requests.
    const auto padded = [&](int size) {
        const QByteArray prefix = R"({"token":")" + offer_.token().toLatin1() + R"(","pad":")";
        const QByteArray suffix = R"("})";
        return prefix + QByteArray(size - prefix.size() - suffix.size(), 'p') + suffix;
    };
    ASSERT_EQ(padded(1025).size(), 1025);
    // The oversized request has to go first. Once the fitting one has spent the token, a later
    // connection would be closed for that reason, whatever its size.
    ASSERT_TRUE(connect("big").value("ok").toBool());
    phone_.sendRaw("big", frameBytes("pair.request", padded(1025), "R-1025"));
    EXPECT_TRUE(closed(phone_.waitClosed("big")));
    EXPECT_FALSE(offer_.gate()->consumed());

    ASSERT_TRUE(connect("fits").value("ok").toBool());
    phone_.sendRaw("fits", frameBytes("pair.request", padded(1024), "R-1024"));
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("fits")).value("id"), "R-1024");
    EXPECT_TRUE(offer_.gate()->consumed());
}

// Ten bytes of a second frame are allowed behind the request, unlike a complete second frame,
// which closes the connection. Those bytes must be kept and joined with the rest that follows
// after the reply; if they were dropped, the remainder would not decode as this frame.
TEST_F(PairingServerTest, TheStartOfASecondFrameInTheFirstReadIsDeliveredAfterPairing) {
    startServer();
    const QByteArray second = frameBytes("clipboard.text", "after the reply", "C-2");
    ASSERT_TRUE(connect("a").value("ok").toBool());
    phone_.sendRaw("a", requestBytes(offer_.token(), "R-1") + second.left(10));
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("a")).value("type"), "pair.response");
    phone_.sendRaw("a", second.mid(10));
    ASSERT_TRUE(waitFor([&] { return events_.count("frame") == 1; }));
    EXPECT_EQ(events_.of("frame").front().frame->header.id, "C-2");
    EXPECT_EQ(events_.of("frame").front().frame->payload, "after the reply");
}

TEST_F(PairingServerTest, ARequestSplitAcrossReadsPairs) {
    startServer();
    const QByteArray request = requestBytes(offer_.token(), "SPLIT");
    ASSERT_TRUE(connect("a").value("ok").toBool());
    // The pieces are 4 bytes, 20 bytes and everything from byte 24 on, so the request is
    // incomplete after the first two writes and the session has to go on collecting.
    phone_.sendRaw("a", request.left(4));
    phone_.sendRaw("a", request.mid(4, 20));
    phone_.sendRaw("a", request.mid(24));
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("a")).value("id"), "SPLIT");
    EXPECT_TRUE(waitFor([&] { return events_.count("paired") == 1; }));
}

TEST_F(PairingServerTest, FramesSentBeforeTheReplyArriveAfterPairingInOrder) {
    startServer();
    ASSERT_TRUE(connect("a").value("ok").toBool());
    phone_.sendRaw("a", requestBytes(offer_.token()));
    // Once the request has been read on its own (the gate has it), the phone goes on sending
    // without reading the reply.
    ASSERT_TRUE(waitFor([&] { return offer_.gate()->consumed(); }));
    // Twenty payloads of 3000 bytes make 60,000 bytes sent while the reply is still unread. The
    // numbered ids let the loop below check the order.
    for (int i = 0; i < 20; ++i) phone_.send("a", "clipboard.text", QByteArray(3000, char('a' + i)), {{"id", QString("E-%1").arg(i)}});
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("a")).value("type"), "pair.response");
    ASSERT_TRUE(waitFor([&] { return events_.count("frame") == 20; }));
    const auto frames = events_.of("frame");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frames[size_t(i)].frame->header.id, QString("E-%1").arg(i));
    // The pairing comes first.
    EXPECT_EQ(events_.all()[1].kind, "paired");
}

TEST_F(PairingServerTest, LastFramesAndTheEndOfInputAreDeliveredBeforeTheClose) {
    startServer();
    pairPhone("a");
    // Both frames and the end of input follow each other without a pause, so the session may learn
    // of the close while it still has frames to hand over.
    phone_.sendRaw("a", frameBytes("clipboard.text", "one", "L-1") + frameBytes("clipboard.text", "two", "L-2"));
    phone_.close("a");
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 1; }));
    const auto all = events_.all();
    // The five events are one from before the pairing, the pairing itself, the two frames and the
    // disconnect. The exact size also rules out a second disconnect.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].frame->header.id, "L-1");
    EXPECT_EQ(all[3].frame->header.id, "L-2");
    EXPECT_EQ(all[4].kind, "disconnected");
}

TEST_F(PairingServerTest, TheFifthConnectionAtOnceIsClosedBeforeTLS) {
    startServer();
    // Four connections may be open at once, and ones that have not paired take up places too: none
    // of these sends a request.
    for (const char* conn : {"1", "2", "3", "4"}) ASSERT_TRUE(connect(conn).value("ok").toBool()) << conn;
    const QJsonObject fifth = connect("5");
    EXPECT_FALSE(fifth.value("ok").toBool());
    EXPECT_TRUE(connect("raw").value("ok").toBool() == false);

    phone_.close("1");
    // The place is free once the server has reported the disconnect. Connecting again before that
    // could still meet the full server.
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 1; }));
    ASSERT_TRUE(connect("5").value("ok").toBool());
    EXPECT_EQ(FakePhone::headerOf(phone_.pair("5", offer_.token())).value("type"), "pair.response");
}

TEST_F(PairingServerTest, SilentClientsAreClosedAtTheLimitButAPairedSessionStays) {
    const auto limit = 400ms;
    startServer(limit);
    const QUuid paired = pairPhone("paired");

    // Started before the three silent connections are made, so the time measured covers the full
    // limit of each one. The paired session is older still and has therefore outlived the same
    // limit when it is used at the end.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(phone_.connectRaw("tcp", port_).value("ok").toBool());   // never starts TLS
    ASSERT_TRUE(connect("tls").value("ok").toBool());                      // never sends a request
    ASSERT_TRUE(phone_.connectRaw("hello", port_).value("ok").toBool());
    phone_.sendRaw("hello", QByteArray::fromHex("16030100c8010000c40303"));  // a ClientHello cut short
    // Three stages of silence are covered: no TLS at all, TLS finished without a request, and a
    // handshake that stops halfway. The limit must not depend on the handshake being done.
    for (const char* conn : {"tcp", "tls", "hello"}) EXPECT_TRUE(closed(phone_.waitClosed(conn))) << conn;
    EXPECT_GE(clock.elapsed(), limit.count());
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 3; }));

    EXPECT_EQ(sendAndWait(frame("clipboard.request", {}, "STILL"), paired), QString());
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("paired")).value("id"), "STILL");
}

TEST_F(PairingServerTest, StopClosesEverySessionOnceAndThenIsSilent) {
    startServer();
    const QUuid paired = pairPhone("paired");
    ASSERT_TRUE(connect("waiting").value("ok").toBool());

    // One session is paired and one is still waiting for its request; stop has to close both and
    // report each of them once.
    server_->stop();
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 2; }));
    const auto gone = events_.of("disconnected");
    EXPECT_NE(gone[0].session, gone[1].session);
    // The order in which the sessions are closed is left open, so the paired one may stand in
    // either place.
    EXPECT_TRUE(gone[0].session == paired || gone[1].session == paired);
    EXPECT_TRUE(closed(phone_.waitClosed("paired")));
    EXPECT_TRUE(closed(phone_.waitClosed("waiting")));

    server_->stop();
    // A send is answered on the pairing thread after the second stop has run.
    EXPECT_EQ(sendAndWait(frame("clipboard.text", "late"), paired), QStringLiteral("连接已断开"));
    EXPECT_EQ(events_.count("disconnected"), 2u);
    EXPECT_FALSE(connect("after").value("ok").toBool());
}

TEST_F(PairingServerTest, AFrameBeyondTheLimitsFailsTheSendAndKeepsTheSession) {
    startServer();
    const QUuid id = pairPhone("a");
    // One byte above the largest payload. The expected text comes from the error type itself, so a
    // new wording there does not break this test.
    const LumoFrame tooBig = frame("file.chunk", QByteArray(LumoFrameCodec::maxPayloadLength + 1, 'x'));
    EXPECT_EQ(sendAndWait(tooBig, id), QString::fromUtf8(LumoFrameError(LumoFrameError::invalidLength).what()));
    const LumoFrame badHeader(LumoHeader(2, "X", "clipboard.text", std::nullopt, std::nullopt), {});
    EXPECT_EQ(sendAndWait(badHeader, id), QString::fromUtf8(LumoFrameError(LumoFrameError::invalidHeader).what()));
    // Both refused frames must leave nothing on the wire: the next frame the phone reads has to be
    // this one.
    EXPECT_EQ(sendAndWait(frame("clipboard.text", "fine", "OK-1"), id), QString());
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("a")).value("id"), "OK-1");
    EXPECT_EQ(events_.count("disconnected"), 0u);
}

// Large payloads leave in several slices; each send still completes exactly once, and the
// phone reads every frame whole and in order.
TEST_F(PairingServerTest, LargeFramesArriveWholeAndEachSendCompletesOnce) {
    startServer();
    const QUuid id = pairPhone("a");
    QByteArray largest(LumoFrameCodec::maxPayloadLength, Qt::Uninitialized);
    // Multiplying by 7 repeats every 256 bytes, so on its own it would make all 64 KiB blocks
    // alike. The second term adds one per block: byte 0 is 0 and byte 65536 is 1. A lost or
    // swapped block therefore changes the comparison.
    for (qsizetype i = 0; i < largest.size(); ++i) largest[i] = char(i * 7 + i / 65536);
    // Covers the largest payload, a tiny one, one that is a single byte longer than 64 KiB, and an
    // empty one, which must arrive as a frame too.
    const std::vector<QByteArray> payloads{largest, QByteArray("small"), largest.first(65537), QByteArray()};
    std::mutex mutex;
    std::vector<int> completions(payloads.size(), 0);
    for (size_t i = 0; i < payloads.size(); ++i) {
        // The sends are queued without waiting for each other. The completions run on the pairing
        // thread, so the counters need the mutex, and the index is captured by value because it
        // changes with the loop.
        server_->send(frame("file.chunk", payloads[i], QStringLiteral("F-%1").arg(i)), id,
                      [&mutex, &completions, i](std::exception_ptr error) {
                          std::lock_guard lock(mutex);
                          // A success adds 1 and an error 100, so a final 1 means exactly one
                          // successful completion, 2 a repeated one, and 100 or more a failure.
                          completions[i] += error ? 100 : 1;
                      });
    }
    for (size_t i = 0; i < payloads.size(); ++i) {
        const QJsonObject answer = phone_.receive("a");
        EXPECT_EQ(FakePhone::headerOf(answer).value("id"), QStringLiteral("F-%1").arg(i));
        EXPECT_EQ(FakePhone::payloadOf(answer), payloads[i]) << "frame " << i;
    }
    // A frame sent after them is answered after every earlier completion has run.
    EXPECT_EQ(sendAndWait(frame("clipboard.request", {}, "LAST"), id), QString());
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions, std::vector<int>(payloads.size(), 1));
}

TEST_F(PairingServerTest, OneSessionPairsAndTheTokenIsSpentForTheOthers) {
    startServer();
    pairPhone("first");
    ASSERT_TRUE(connect("second").value("ok").toBool());
    EXPECT_TRUE(closed(phone_.pair("second", offer_.token())));
    EXPECT_EQ(events_.count("paired"), 1u);
    // The right token arriving after it was spent is refused, but it does not count as a wrong
    // attempt.
    EXPECT_EQ(offer_.gate()->failures(), 0);
}

// The server goes away while a session's token check is still running: the gate is held up by
// a long candidate from another thread. The check's late answer changes nothing, and the
// session is released with the server, so nothing of it holds the gate any more.
TEST_F(PairingServerTest, DestroyingTheServerDuringATokenCheckReleasesTheSession) {
    startServer();
    ASSERT_TRUE(connect("a").value("ok").toBool());
    // Taken after the connection is up, so references held by the server and the session are
    // already included. One more than this is the running check.
    const long before = offer_.gate().use_count();
    // Converting this under the gate's lock takes a good fraction of a second.
    const QString slowCandidate(25'000'000, QChar(0x4e2d));
    std::atomic<bool> busy = false, done = false;
    std::thread other([&] {
        busy = true;
        offer_.gate()->consume(slowCandidate);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return busy.load(); }));
    phone_.sendRaw("a", requestBytes(offer_.token()));
    // The session's check holds the gate from the moment it is handed over.
    ASSERT_TRUE(waitFor([&] { return offer_.gate().use_count() == before + 1; }));
    // Has to be read before the server is destroyed. After the join the long attempt is over in
    // any case, and the flag would say nothing about the moment of destruction.
    const bool checkStillRunning = !done;
    server_.reset();
    other.join();
    ASSERT_TRUE(checkStillRunning) << "the gate was free again before the server went away";
    // Only the offer's own reference may remain, which shows that the server, the session and the
    // check have let go.
    EXPECT_TRUE(waitFor([&] { return offer_.gate().use_count() == 1; }));
    // The long candidate is at most one wrong attempt, too few to lock the gate, so the check
    // waiting behind it still admits the right token and spends it. No pairing is reported.
    EXPECT_TRUE(offer_.gate()->consumed());
    EXPECT_EQ(events_.count("paired"), 0u);
}

TEST_F(PairingServerTest, AListenerThatCannotBindReportsTheErrorAndNoPort) {
    startServer();
    // The second server records into its own list, so its error is not mixed with the events of
    // the one that holds the port.
    PairingEvents other;
    auto second = makeServer(other, offer_.gate(), port_, 15s);
    second->start();
    ASSERT_TRUE(waitFor([&] { return other.count("error") == 1; }));
    const QString description = other.of("error").front().text;
    EXPECT_FALSE(description.isEmpty());
    EXPECT_TRUE(logs_.contains(QStringLiteral("配套服务失败：") + description));
    EXPECT_EQ(other.count("ready"), 0u);
    second.reset();
    // Destroying a server that never listened adds no event after the error.
    EXPECT_EQ(other.all().size(), 1u);
}

TEST_F(PairingServerTest, AnIdentityWithoutKeyIsRefused) {
    const LumoTLSIdentity empty(LumoTLSIdentity::Identity{QSslKey(), QSslCertificate()}, QSslCertificate(), QString());
    // The refusal comes from the constructor: the lambda never calls start.
    EXPECT_EQ(lumoErrorOf([&] { LumoPairingServer server(empty, offer_.gate()); }),
              QStringLiteral("无法创建 TLS 身份"));
}

TEST_F(PairingServerTest, TheTokenNeverReachesTheLog) {
    startServer();
    pairPhone("a");
    ASSERT_TRUE(connect("b").value("ok").toBool());
    // By now the token is spent, so the log is checked after an accepted and a refused attempt.
    phone_.pair("b", offer_.token());
    for (const auto& entry : logs_.entries()) EXPECT_FALSE(entry.message.contains(offer_.token()));
}
