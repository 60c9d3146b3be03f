/*
 * Queues hashing work in call order; the queued steps share ownership of the hash state.
 */
#include "link/BackgroundSha256.h"

namespace tavrel {

void BackgroundSha256::update(QByteArray bytes) {
    if (bytes.isEmpty()) return;
    pieces_.then([hash = hash_, bytes = std::move(bytes)] { hash->update(bytes); });
}

QCoro::Task<QByteArray> BackgroundSha256::digest() {
    // Queued behind the earlier pieces, so it sees their bytes.
    return pieces_.after([hash = hash_] { return hash->digest(); });
}

}  // namespace tavrel
