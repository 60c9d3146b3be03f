/*
 * Checks parts of the companion feature that need no phone: choosing a local address, drawing the
 * pairing code, reading and writing message bodies, and decoding UTF-8. The address tests hand the
 * chooser a list linked by hand, so the machine's own interfaces don't matter. The other tests
 * pass literals in and compare exact output, an empty optional or a thrown error. No state passes
 * from one test to another.
 */
#include "companion/CompanionMessages.h"
#include "companion/CompanionPasteboard.h"
#include "companion/LocalIPv4.h"
#include "companion/PairingQRCode.h"
#include "link/LumoJson.h"
#include "support/AwaitTask.h"
#include "support/LumoErrorOf.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <deque>

using namespace tavrel;

namespace {

// A made-up interface list, linked in the order the entries were added.
class InterfaceList {
public:
    // The name is kept as a pointer, so it must outlive the list; string literals do.
    InterfaceList& add(const char* name, int family, const char* address, unsigned flags) {
        // emplace_back() without arguments zeroes the new element, so the newest entry's ifa_next
        // is null and ends the list.
        sockaddr_storage& storage = addresses_.emplace_back();
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, address, &in->sin_addr);
        } else if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address, &in6->sin6_addr);
        }
        ifaddrs& entry = entries_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        // AF_UNSPEC stands for an interface without an address, which getifaddrs reports with a
        // null ifa_addr.
        entry.ifa_addr = family == AF_UNSPEC ? nullptr : reinterpret_cast<sockaddr*>(&storage);
        // The first entry has no predecessor to link from.
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
        return *this;
    }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::deque<sockaddr_storage> addresses_;  // deques keep their elements in place
    std::deque<ifaddrs> entries_;
};

}  // namespace

TEST(LocalIPv4, FirstUpNonLoopbackIPv4EntryWins) {
    InterfaceList list;
    list.add("lo", AF_INET, "127.0.0.1", IFF_UP | IFF_LOOPBACK)
        .add("tun0", AF_UNSPEC, nullptr, IFF_UP)
        .add("eth1", AF_INET, "10.0.0.9", 0)
        .add("eth0", AF_INET6, "fe80::1", IFF_UP)
        .add("wlan0", AF_INET, "192.168.1.20", IFF_UP | IFF_RUNNING)
        .add("eth2", AF_INET, "172.16.0.3", IFF_UP);
    // lo is loopback, tun0 has no address, eth1 is down and eth0 has only IPv6, which leaves
    // wlan0. eth2 is up with an IPv4 address too, but comes later.
    EXPECT_EQ(firstUsableIPv4(list.head()), std::optional<QString>("192.168.1.20"));
}

TEST(LocalIPv4, NoneWhenOnlyTheLoopbackIsUp) {
    InterfaceList list;
    list.add("lo", AF_INET, "127.0.0.1", IFF_UP | IFF_LOOPBACK).add("eth0", AF_INET, "10.1.1.1", 0);
    EXPECT_EQ(firstUsableIPv4(list.head()), std::nullopt);
    // A null head is an empty list, with the same result as a list without a usable entry.
    EXPECT_EQ(firstUsableIPv4(nullptr), std::nullopt);
}

TEST(PairingQRCode, MessagesTooLargeForLevelLFailWithTheirLength) {
    // Level L holds at most 2953 bytes in 8-bit mode.
    EXPECT_FALSE(makeQRCode(QByteArray(2953, 'a')).isNull());
    EXPECT_EQ(test::lumoErrorOf([] { makeQRCode(QByteArray(2954, 'a')); }), "二维码数据过大（2954 字节）");
}

TEST(PairingQRCode, SmallestSymbolWithQuietZone) {
    // One pixel per module: 21 modules and a quiet zone of 4 on either side make 29.
    const QImage code = makeQRCode("hello");
    // Version 1 is 21 modules wide.
    EXPECT_EQ(code.size(), QSize(29, 29));
}

TEST(CompanionMessages, BodiesReadAndWriteTheirOneKey) {
    EXPECT_EQ(json::write(ClipboardAck{true}.toJson()), "{\"ok\":true}");
    // Unknown keys are ignored, but the known one must be there with its exact type: the string
    // "true" isn't taken for a boolean.
    EXPECT_FALSE(ClipboardAck::fromJson(json::parseObject("{\"ok\":false,\"extra\":1}")).ok);
    EXPECT_THROW(ClipboardAck::fromJson(json::parseObject("{\"ok\":\"true\"}")), json::JsonError);
    EXPECT_THROW(ClipboardAck::fromJson(json::parseObject("{}")), json::JsonError);
    EXPECT_EQ(json::write(ScreenshotError{QStringLiteral("坏了")}.toJson()), QStringLiteral("{\"message\":\"坏了\"}").toUtf8());
    EXPECT_EQ(ScreenshotError::fromJson(json::parseObject("{\"message\":\"m\",\"x\":null}")).message, "m");
    EXPECT_THROW(ScreenshotError::fromJson(json::parseObject("{\"message\":null}")), json::JsonError);
}

TEST(CompanionMessages, PairingDetailsKeepTheirKeyOrderAndEscapes) {
    const PairingDetails details{"10.0.0.2", 40123, "-----BEGIN-----\nA/B+\"q\"\n", "tok_en-1"};
    const QByteArray json = details.toJson();
    // The newlines and quotes are escaped while the slash stays bare.
    EXPECT_EQ(json, "{\"host\":\"10.0.0.2\",\"port\":40123,\"certificate\":\"-----BEGIN-----\\nA/B+\\\"q\\\"\\n\","
                    "\"token\":\"tok_en-1\"}");
    const QJsonObject back = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(back.value("certificate").toString(), details.certificate);
    EXPECT_EQ(back.value("port").toInt(), 40123);
}

TEST(CompanionPasteboard, Utf8DecodingIsStrict) {
    // Empty input is valid and gives an empty string, which callers can tell from the nullopt of
    // bad input.
    EXPECT_EQ(decodeUtf8(QByteArray()), std::optional<QString>(QString()));
    EXPECT_EQ(decodeUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"), std::optional<QString>(QStringLiteral("你好")));
    // A leading byte order mark is kept as a character, not stripped.
    EXPECT_EQ(decodeUtf8("\xef\xbb\xbfx"), std::optional<QString>(QStringLiteral("\ufeffx")));
    // In order: an overlong slash, a sequence cut short, a stray continuation byte, a code point
    // above U+10FFFF and a lone surrogate.
    for (const QByteArray& bad : {QByteArray("\xc0\xaf"), QByteArray("\xe4\xbd"), QByteArray("a\x80"),
                                  QByteArray("\xf4\x90\x80\x80"), QByteArray("\xed\xb0\x80")})
        EXPECT_EQ(decodeUtf8(bad), std::nullopt) << bad.toHex().toStdString();
}
