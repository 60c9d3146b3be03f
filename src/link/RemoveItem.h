#pragma once

#include <QUrl>

namespace tavrel {

// Deletes a local file or folder tree (a symbolic link itself, never its target); a failure
// is ignored, the item may be gone already.
void removeItemQuietly(const QUrl& url) noexcept;

}  // namespace tavrel
