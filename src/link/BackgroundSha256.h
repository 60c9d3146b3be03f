#pragma once

#include "link/Sha256.h"
#include "platform/BackgroundSequence.h"

#include <QByteArray>

namespace tavrel {

// A running SHA-256 whose pieces are hashed on a lane of backgroundPool(), one at a time and
// in order, so the owner's thread (for transfers the GUI thread) does not spend its time hashing
// while the next chunk is on its way. update() waits for the piece before it, so at most one
// piece is held in flight; digest() waits for the last one. One owner at a time.
class BackgroundSha256 {
public:
    // The pieces run on `lane`, which must outlive the hash.
    explicit BackgroundSha256(BackgroundLane& lane) : pieces_(lane) {}

    // An empty piece changes nothing and waits for nothing. Throws what hashing the piece
    // before it threw.
    void update(QByteArray bytes);
    // The 32 bytes of the digest of every piece so far; throws what hashing a piece threw.
    QByteArray digest();

private:
    Sha256 hash_;
    // Declared last, so that it waits for the piece in flight before the state goes.
    BackgroundSequence pieces_;
};

}  // namespace tavrel
