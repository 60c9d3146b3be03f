#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>

namespace tavrel {

using PairingClock = std::chrono::system_clock;

// Admits one pairing token once, before it expires. One gate is shared by every connection of
// a pairing server, so one phone's success shuts out the others and wrong attempts from all
// connections add up. Only the token's SHA-256 digest is kept. Safe to call from any thread:
// each check runs whole under the gate's mutex.
class LumoPairingGate {
public:
    static constexpr qint64 maxFailures = 5;
    static constexpr qsizetype tokenLength = 43;

    LumoPairingGate(const QString& token, PairingClock::time_point expiresAt);
    LumoPairingGate(const LumoPairingGate&) = delete;
    LumoPairingGate& operator=(const LumoPairingGate&) = delete;

    // True exactly once: for the right token strictly before the expiry. Refusals after
    // acceptance, after the lock and after the expiry are not counted as failures.
    bool consume(const QString& candidate, PairingClock::time_point now = PairingClock::now());

    PairingClock::time_point expiresAt() const { return expiresAt_; }
    qint64 failures() const;
    bool consumed() const;

private:
    std::array<unsigned char, 32> expectedDigest_;
    const PairingClock::time_point expiresAt_;
    mutable std::mutex mutex_;
    qint64 failures_ = 0;
    bool consumed_ = false;
};

// The one-time secret of a pairing: the token for the QR code and the gate that admits it.
class LumoPairingOffer {
public:
    static constexpr double defaultLifetime = 120;
    static constexpr double maxLifetime = 300;

    // Throws LumoError "配对有效期无效" unless 0 < lifetime <= 300 (seconds), and
    // "无法生成配对密钥" when the secure random generator fails.
    static LumoPairingOffer create(PairingClock::time_point now = PairingClock::now(),
                                   double lifetime = defaultLifetime);

    LumoPairingOffer(QString token, PairingClock::time_point expiresAt,
                     std::shared_ptr<LumoPairingGate> gate)
        : token_(std::move(token)), expiresAt_(expiresAt), gate_(std::move(gate)) {}

    // 43 characters of URL-safe base64 without padding, encoding 32 random bytes.
    const QString& token() const { return token_; }
    PairingClock::time_point expiresAt() const { return expiresAt_; }
    // Shared with the pairing server and every session it accepts.
    const std::shared_ptr<LumoPairingGate>& gate() const { return gate_; }

private:
    QString token_;
    PairingClock::time_point expiresAt_;
    std::shared_ptr<LumoPairingGate> gate_;
};

}  // namespace tavrel
