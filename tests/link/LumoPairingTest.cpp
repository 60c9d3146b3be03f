/*
 * Tests the pairing offer and its gate directly, with no network. An offer makes a random token
 * and a gate that shares its expiry; consume then admits that token once, counts wrong attempts
 * and locks after five. The calls to consume pass the time themselves, so expiry is tested without
 * waiting. Refusals for lateness, or after acceptance or lock, leave the failure count alone.
 */
#include "link/LumoError.h"
#include "link/LumoPairing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// A fixed moment used as "now", which keeps the results independent of the machine's clock.
const PairingClock::time_point start = PairingClock::time_point(1'800'000'000s);

// Folds both outcomes into one text, so a table can list accepted and rejected lifetimes side by
// side.
QString describeCreate(double lifetime) {
    try {
        (void)LumoPairingOffer::create(start, lifetime);
        return QStringLiteral("created");
    } catch (const LumoError& error) {
        return error.description();
    }
}

}  // namespace

TEST(LumoPairingOffer, LifetimeMustBeAboveZeroAndAtMostFiveMinutes) {
    const struct {
        double lifetime;
        const char* expected;
    } cases[] = {
        {300, "created"},
        {0.001, "created"},
        {0, "配对有效期无效"},
        {-1, "配对有效期无效"},
        {300.5, "配对有效期无效"},
        {std::numeric_limits<double>::quiet_NaN(), "配对有效期无效"},
        {std::numeric_limits<double>::infinity(), "配对有效期无效"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeCreate(c.lifetime), QString::fromUtf8(c.expected)) << "lifetime " << c.lifetime;
}

TEST(LumoPairingOffer, TokensAreFreshUrlSafeAndUnpadded) {
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const auto offer = LumoPairingOffer::create(start);
        EXPECT_TRUE(alphabet.match(offer.token()).hasMatch()) << offer.token().toStdString();
        // 32 bytes are 256 bits, and at 6 bits per character that takes 43 characters without
        // padding. Decoding proves that the token carries the full 32 bytes.
        EXPECT_EQ(QByteArray::fromBase64(offer.token().toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        seen.insert(offer.token());
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(LumoPairingOffer, DefaultLifetimeIsTwoMinutesAndTheGateSharesTheExpiry) {
    const auto offer = LumoPairingOffer::create(start);
    EXPECT_EQ(offer.expiresAt(), start + 120s);
    ASSERT_TRUE(offer.gate());
    EXPECT_EQ(offer.gate()->expiresAt(), offer.expiresAt());
    EXPECT_TRUE(offer.gate()->consume(offer.token(), start));
}

TEST(LumoPairingGate, AdmitsTheRightTokenOnce) {
    const auto offer = LumoPairingOffer::create(start);
    EXPECT_TRUE(offer.gate()->consume(offer.token(), start + 1s));
    EXPECT_TRUE(offer.gate()->consumed());
    EXPECT_FALSE(offer.gate()->consume(offer.token(), start + 2s));
    EXPECT_EQ(offer.gate()->failures(), 0);
}

TEST(LumoPairingGate, FiveWrongAttemptsLockItForGood) {
    const auto offer = LumoPairingOffer::create(start);
    const QString wrong = QString(43, u'A');
    ASSERT_NE(wrong, offer.token());
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(offer.gate()->consume(wrong, start));
        EXPECT_EQ(offer.gate()->failures(), i);
    }
    // After the fifth wrong attempt even the right token is refused, and further wrong ones leave
    // the count at 5.
    EXPECT_FALSE(offer.gate()->consume(offer.token(), start));
    EXPECT_FALSE(offer.gate()->consume(wrong, start));
    EXPECT_EQ(offer.gate()->failures(), 5);
    EXPECT_FALSE(offer.gate()->consumed());
}

TEST(LumoPairingGate, WronglySizedCandidatesCountAsFailures) {
    // 43 characters, but "é" takes two bytes in UTF-8.
    const QString multiByte = QString(42, u'a') + QStringLiteral("é");
    ASSERT_EQ(multiByte.size(), 43);
    for (const QString& candidate : {QString(42, u'a'), QString(44, u'a'), multiByte, QString()}) {
        // A new offer for each candidate keeps the expected count at 1. The right token must still
        // be admitted afterwards, since a single failure does not lock the gate.
        const auto offer = LumoPairingOffer::create(start);
        EXPECT_FALSE(offer.gate()->consume(candidate, start)) << candidate.toStdString();
        EXPECT_EQ(offer.gate()->failures(), 1);
        EXPECT_TRUE(offer.gate()->consume(offer.token(), start));
    }
    // A token that is right except for one extra or one missing character must fail too, so a
    // comparison over the shorter length would be caught.
    const auto offer = LumoPairingOffer::create(start);
    EXPECT_FALSE(offer.gate()->consume(offer.token() + u'x', start));
    EXPECT_FALSE(offer.gate()->consume(offer.token().left(42), start));
    EXPECT_EQ(offer.gate()->failures(), 2);
}

TEST(LumoPairingGate, ExpiryIsStrictAndNotCountedAsFailure) {
    const auto offer = LumoPairingOffer::create(start, 10);
    // The expiry moment itself is already too late: with 10 seconds of life, start + 10s is
    // refused and one nanosecond earlier is admitted. That last call also shows that late attempts
    // do not spend or lock the gate.
    EXPECT_FALSE(offer.gate()->consume(offer.token(), offer.expiresAt()));
    EXPECT_FALSE(offer.gate()->consume(QString(43, u'A'), offer.expiresAt() + 1s));
    EXPECT_EQ(offer.gate()->failures(), 0);
    EXPECT_FALSE(offer.gate()->consumed());
    EXPECT_TRUE(offer.gate()->consume(offer.token(), offer.expiresAt() - 1ns));
}

TEST(LumoPairingGate, RefusalsAfterAcceptanceOrLockAreNotCounted) {
    const auto accepted = LumoPairingOffer::create(start);
    ASSERT_TRUE(accepted.gate()->consume(accepted.token(), start));
    // Ten attempts are twice the number that locks a fresh gate, yet none of them counts once the
    // token has been accepted.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(accepted.gate()->consume(QString(3, u'x'), start));
    EXPECT_EQ(accepted.gate()->failures(), 0);

    const auto locked = LumoPairingOffer::create(start);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(locked.gate()->consume(QString(43, u'B'), start));
    EXPECT_EQ(locked.gate()->failures(), 5);
}

TEST(LumoPairingGate, ConcurrentAttemptsAdmitExactlyOnce) {
    const auto offer = LumoPairingOffer::create(start);
    std::atomic<int> admitted = 0;
    std::vector<std::thread> threads;
    // Eight threads make 800 attempts with the right token at the same moment in time. If checking
    // and marking the token were separate steps, two threads could both get in.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (offer.gate()->consume(offer.token(), start)) ++admitted;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(admitted.load(), 1);
}
