#pragma once

#include <QString>

#include <optional>

namespace tavrel::platform {

// Asks the X server named by DISPLAY itself, over a connection of its own that is closed again,
// so the answer comes before any toolkit has touched the display. None when it answers;
// otherwise a short text of why not, for the message that says an X11 display is needed.
std::optional<QString> x11DisplayUnreachableReason();

}  // namespace tavrel::platform
