/*
 * Finds the centre of the window that has the keyboard focus, in root window coordinates. It gives
 * nothing when there is no display, when no particular window has the focus, or when a question
 * about the window fails.
 */
#include "platform/KeyboardFocus.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11ErrorTrap.h"

namespace tavrel::platform {

std::optional<QPoint> keyboardFocusCentre() {
    const auto display = x11::openDisplay();
    if (!display) return std::nullopt;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display.get(), &focus, &revertTo);
    const Window root = DefaultRootWindow(display.get());
    if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
    // The window may be gone by now: its error must not end the process.
    x11::ErrorTrap trap(display.get());
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = None;
    // Half the size is a point inside the window, which the translation moves to the root: 800 by
    // 600 with its inside at (100, 50) gives (500, 350).
    if (!XGetWindowAttributes(display.get(), focus, &attributes) ||
        !XTranslateCoordinates(display.get(), focus, root, attributes.width / 2, attributes.height / 2, &x, &y, &child) ||
        !trap.sync().isEmpty())
        return std::nullopt;
    return QPoint(x, y);
}

}  // namespace tavrel::platform
