#include "link/RemoveItem.h"

#include "platform/PrivateTempDir.h"

namespace tavrel {

void removeItemQuietly(const QUrl& url) noexcept {
    if (!url.isLocalFile()) return;
    PrivateTempDir::removeTree(url.toLocalFile());
}

}  // namespace tavrel
