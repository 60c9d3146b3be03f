#pragma once

#include <QPoint>

#include <optional>

namespace tavrel::platform {

// The middle of the window that has the keyboard, whichever program it belongs to, in the
// display's device pixels. None when no window has it or there is no X11 display.
std::optional<QPoint> keyboardFocusCentre();

}  // namespace tavrel::platform
