#pragma once

#include "link/Sha256.h"
#include "platform/BackgroundSequence.h"

#include <QByteArray>

#include <memory>

namespace tavrel {

// A running SHA-256 whose pieces are hashed on a lane of backgroundPool(), one at a time and
// in order, so the owner's thread (for transfers the GUI thread) does not spend its time
// hashing while the next chunk is on its way. One owner at a time.
class BackgroundSha256 {
public:
    // The pieces run on `lane`, which must outlive the hash.
    explicit BackgroundSha256(BackgroundLane& lane) : pieces_(lane) {}

    // Queues the piece; an empty one changes nothing.
    void update(QByteArray bytes);
    // The 32 bytes of the digest of every piece so far, once they are hashed; ends with what
    // hashing a piece threw.
    QCoro::Task<QByteArray> digest();

private:
    // Shared with the pieces on the lane, which may outlive the owner.
    std::shared_ptr<Sha256> hash_ = std::make_shared<Sha256>();
    BackgroundSequence pieces_;
};

}  // namespace tavrel
