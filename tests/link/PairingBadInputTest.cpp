#include "PairingServerFixture.h"

#include <QFile>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

bool closed(const QJsonObject& answer) { return answer.value("ok").toBool() && answer.value("closed").toBool(); }

QByteArray frameBytes(const QString& type, const QByteArray& payload, const QString& id) {
    return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), payload));
}

}  // namespace

// Garbage, junk floods and a stream of short-lived connections: the server keeps serving,
// every session ends, and memory stays bounded.
TEST_F(PairingServerTest, BadInputLeavesTheServerServing) {
    startServer(2s);
    const qint64 before = residentKiB();

    ASSERT_TRUE(phone_.connectRaw("garbage", port_).value("ok").toBool());
    phone_.command({{"cmd", "sendRaw"}, {"conn", "garbage"}, {"junkSize", 65536}});
    EXPECT_TRUE(closed(phone_.waitClosed("garbage")));

    ASSERT_TRUE(connect("junk").value("ok").toBool());
    phone_.command({{"cmd", "sendRaw"}, {"conn", "junk"}, {"junkSize", 16 << 20}}, 30);
    EXPECT_TRUE(closed(phone_.waitClosed("junk")));

    // A well-formed start announcing a full payload, then junk where the next header should be.
    ASSERT_TRUE(connect("almost").value("ok").toBool());
    phone_.sendRaw("almost", QByteArray::fromHex("0000400000100000"));
    phone_.command({{"cmd", "sendRaw"}, {"conn", "almost"}, {"junkSize", 16 << 20}}, 30);
    EXPECT_TRUE(closed(phone_.waitClosed("almost")));

    for (int i = 0; i < 50; ++i) {
        const QString conn = QStringLiteral("row-%1").arg(i);
        if (i % 2)
            ASSERT_TRUE(connect(conn).value("ok").toBool()) << i;
        else
            ASSERT_TRUE(phone_.connectRaw(conn, port_).value("ok").toBool()) << i;
        phone_.close(conn);
    }
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 53; }, 20s));

    const qint64 grown = residentKiB() - before;
    // One flood held in memory would show as 16 MiB.
    EXPECT_LT(grown, 12 * 1024) << "resident memory grew by " << grown << " KiB";

    const QUuid paired = pairPhone("phone");
    for (int i = 0; i < 16; ++i)
        phone_.sendRaw("phone", frameBytes("file.chunk", QByteArray(LumoFrameCodec::maxPayloadLength, char(i)), QString::number(i)));
    ASSERT_TRUE(waitFor([&] { return events_.count("frame") == 16; }));
    phone_.command({{"cmd", "sendRaw"}, {"conn", "phone"}, {"junkSize", 16 << 20}}, 30);
    EXPECT_TRUE(closed(phone_.waitClosed("phone")));
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 54; }));
    EXPECT_EQ(events_.of("disconnected").back().session, paired);

    // Still listening, and still refusing the spent token without counting it.
    ASSERT_TRUE(connect("later").value("ok").toBool());
    EXPECT_TRUE(closed(phone_.pair("later", offer_.token())));
    EXPECT_EQ(offer_.gate()->failures(), 0);
}
