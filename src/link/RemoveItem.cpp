/*
 * Queues the removal of the item a file URL names; a URL of another scheme is dropped silently.
 */
#include "link/RemoveItem.h"

#include "platform/PrivateTempDir.h"

namespace tavrel {

void removeItemInBackground(const QUrl& url) noexcept {
    if (!url.isLocalFile()) return;
    PrivateTempDir::removeTreeInBackground(url.toLocalFile());
}

}  // namespace tavrel
