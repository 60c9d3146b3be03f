#include "support/ClipboardOwnerWindow.h"

#include <X11/Xlib.h>

namespace tavrel::test {

unsigned long clipboardOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

}  // namespace tavrel::test
