#include "XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

}  // namespace

XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {}

XTestPointer::~XTestPointer() {
    if (display_) XCloseDisplay(dpy(display_));
}

void XTestPointer::turnWheel(int notches) {
    if (!display_) return;
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const unsigned button = notches > 0 ? 5 : 4;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        XTestFakeButtonEvent(dpy(display_), button, True, CurrentTime);
        XTestFakeButtonEvent(dpy(display_), button, False, CurrentTime);
    }
    // Made by the server before it reads a later request of another client.
    XSync(dpy(display_), False);
}

bool XTestPointer::buttonsUp() {
    if (!display_) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(dpy(display_), DefaultRootWindow(dpy(display_)), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) == 0;
}
