#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <optional>
#include <utility>
#include <vector>

namespace tavrel::platform::x11 {

// The formats and bytes that this program offers on the clipboard, when `owner` (as the server
// names it) is the program's own window and still holds them; none otherwise. A read of the
// program's own clipboard takes them here instead of asking itself through the server.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> ownClipboardContent(xcb_window_t owner);

}  // namespace tavrel::platform::x11
