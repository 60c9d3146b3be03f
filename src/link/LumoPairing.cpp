#include "link/LumoPairing.h"

#include "link/LumoError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tavrel {
namespace {

constexpr int tokenBytes = 32;

std::array<unsigned char, 32> sha256(const QByteArray& data) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // Digesting a memory buffer with SHA-256 cannot fail short of memory exhaustion, which
    // would leave the digest zeroed and every comparison refused.
    EVP_Digest(data.constData(), size_t(data.size()), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

}  // namespace

LumoPairingGate::LumoPairingGate(const QString& token, PairingClock::time_point expiresAt)
    : expectedDigest_(sha256(token.toUtf8())), expiresAt_(expiresAt) {}

bool LumoPairingGate::consume(const QString& candidate, PairingClock::time_point now) {
    std::lock_guard lock(mutex_);
    if (consumed_ || failures_ >= maxFailures || !(now < expiresAt_)) return false;

    QByteArray bytes = candidate.toUtf8();
    if (bytes.size() != tokenLength) {
        ++failures_;
        return false;
    }
    const std::array<unsigned char, 32> digest = sha256(bytes);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    // Every byte pair is looked at, so the time does not tell where the digests differ.
    unsigned char difference = 0;
    for (size_t i = 0; i < digest.size(); ++i) difference |= digest[i] ^ expectedDigest_[i];
    if (difference == 0) {
        consumed_ = true;
        return true;
    }
    ++failures_;
    return false;
}

qint64 LumoPairingGate::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

bool LumoPairingGate::consumed() const {
    std::lock_guard lock(mutex_);
    return consumed_;
}

LumoPairingOffer LumoPairingOffer::create(PairingClock::time_point now, double lifetime) {
    // Written so that NaN fails as well.
    if (!(lifetime > 0 && lifetime <= maxLifetime))
        throw LumoError::message(QStringLiteral("配对有效期无效"));

    QByteArray random(tokenBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), tokenBytes) != 1)
        throw LumoError::message(QStringLiteral("无法生成配对密钥"));
    const QString token = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    OPENSSL_cleanse(random.data(), size_t(random.size()));

    const auto expiresAt =
        now + std::chrono::duration_cast<PairingClock::duration>(std::chrono::duration<double>(lifetime));
    return LumoPairingOffer(token, expiresAt, std::make_shared<LumoPairingGate>(token, expiresAt));
}

}  // namespace tavrel
