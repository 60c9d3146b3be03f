#include "platform/x11/X11Connection.h"

#include "platform/x11/X11Display.h"

namespace tavrel::platform::x11 {

// An empty name would make Xlib fall back to DISPLAY.
DisplayHandle openGuiDisplay() {
    const QByteArray name = guiDisplayName();
    return name.isEmpty() ? DisplayHandle() : DisplayHandle(XOpenDisplay(name.constData()));
}

}  // namespace tavrel::platform::x11
