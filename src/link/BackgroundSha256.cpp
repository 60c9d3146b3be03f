#include "link/BackgroundSha256.h"

#include "platform/BackgroundPool.h"

namespace tavrel {

BackgroundSha256::~BackgroundSha256() {
    if (inFlight_.valid()) inFlight_.wait();
}

void BackgroundSha256::update(QByteArray bytes) {
    if (bytes.isEmpty()) return;
    settle();
    inFlight_ = futureInBackground([this, bytes = std::move(bytes)] { hash_.update(bytes); });
}

QByteArray BackgroundSha256::digest() {
    settle();
    return hash_.digest();
}

void BackgroundSha256::settle() {
    if (inFlight_.valid()) inFlight_.get();
}

}  // namespace tavrel
