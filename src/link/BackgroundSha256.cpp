#include "link/BackgroundSha256.h"

namespace tavrel {

void BackgroundSha256::update(QByteArray bytes) {
    if (bytes.isEmpty()) return;
    pieces_.then([this, bytes = std::move(bytes)] { hash_.update(bytes); });
}

QByteArray BackgroundSha256::digest() {
    pieces_.settle();
    return hash_.digest();
}

}  // namespace tavrel
