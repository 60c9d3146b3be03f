#pragma once

#include "link/Sha256.h"

#include <QByteArray>

#include <future>

namespace tavrel {

// A running SHA-256 whose pieces are hashed on backgroundPool(), one at a time and in
// order, so the owner's thread (for transfers the GUI thread) does not spend its time hashing
// while the next chunk is on its way. update() waits for the piece before it, so at most one
// piece is held in flight; digest() waits for the last one. One owner at a time.
class BackgroundSha256 {
public:
    BackgroundSha256() = default;
    // Waits for the piece in flight.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // An empty piece changes nothing and waits for nothing. Throws what hashing the piece
    // before it threw.
    void update(QByteArray bytes);
    // The 32 bytes of the digest of every piece so far; throws what hashing a piece threw.
    QByteArray digest();

private:
    void settle();

    Sha256 hash_;
    std::future<void> inFlight_;
};

}  // namespace tavrel
