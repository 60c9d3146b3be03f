#pragma once

#include <QUrl>

namespace tavrel {

// Deletes a local file or folder tree (a symbolic link itself, never its target) on the
// background pool, so that the GUI thread does not wait for the disk; a failure is ignored,
// the item may be gone already.
void removeItemInBackground(const QUrl& url) noexcept;

}  // namespace tavrel
