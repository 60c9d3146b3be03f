#include "PairingServerFixture.h"

#include <malloc.h>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// The bytes the allocator holds in live blocks. Resident memory would also count what a
// sanitizer keeps in quarantine after it was freed; its own count of live bytes leaves that
// out, and glibc's counts small and mapped blocks alike.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

qint64 heapInUse() {
    if (__sanitizer_get_current_allocated_bytes) return qint64(__sanitizer_get_current_allocated_bytes());
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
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
    const qint64 before = heapInUse();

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

    // Two rounds of short-lived connections, plain and TLS by turns: the second round finds
    // everything the first one needed in place, so what it adds stays behind per connection.
    const auto round = [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            const QString conn = QStringLiteral("row-%1").arg(i);
            if (i % 2)
                ASSERT_TRUE(connect(conn).value("ok").toBool()) << i;
            else
                ASSERT_TRUE(phone_.connectRaw(conn, port_).value("ok").toBool()) << i;
            phone_.close(conn);
        }
        ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == size_t(3 + last); }, 20s));
    };
    ASSERT_NO_FATAL_FAILURE(round(0, 26));
    const qint64 afterFirstRound = heapInUse();
    ASSERT_NO_FATAL_FAILURE(round(26, 52));
    const qint64 afterSecondRound = heapInUse();
    // One flood held in memory would show as 16 MiB; the state of each TLS connection kept
    // behind would pass 4 KiB a connection.
    EXPECT_LT(afterSecondRound - before, 4 << 20) << "the heap grew by " << afterSecondRound - before << " bytes";
    const qint64 perConnection = (afterSecondRound - afterFirstRound) / 26;
    EXPECT_LT(perConnection, 4096) << "each connection left " << perConnection << " bytes behind";

    const QUuid paired = pairPhone("phone");
    for (int i = 0; i < 16; ++i)
        phone_.sendRaw("phone", frameBytes("file.chunk", QByteArray(LumoFrameCodec::maxPayloadLength, char(i)), QString::number(i)));
    ASSERT_TRUE(waitFor([&] { return events_.count("frame") == 16; }));
    phone_.command({{"cmd", "sendRaw"}, {"conn", "phone"}, {"junkSize", 16 << 20}}, 30);
    EXPECT_TRUE(closed(phone_.waitClosed("phone")));
    ASSERT_TRUE(waitFor([&] { return events_.count("disconnected") == 56; }));
    EXPECT_EQ(events_.of("disconnected").back().session, paired);

    // Still listening, and still refusing the spent token without counting it.
    ASSERT_TRUE(connect("later").value("ok").toBool());
    EXPECT_TRUE(closed(phone_.pair("later", offer_.token())));
    EXPECT_EQ(offer_.gate()->failures(), 0);
}
