/*
 * Opens its own X connection, so the server sees a separate client, maps a black window that asks
 * for full screen, and then polls the server until the window manager has granted both the size
 * and the focus.
 */
#include "FullScreenWindow.h"

#include "support/WaitFor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

}  // namespace

FullScreenWindow::FullScreenWindow() {
    Display* display = XOpenDisplay(nullptr);
    // Without a display both members keep their null defaults, which the destructor and
    // waitUntilInFront() check before any Xlib call.
    if (!display) return;
    display_ = display;
    const int screen = DefaultScreen(display);
    window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0, 0, BlackPixel(display, screen));
    // Asked for before the window is mapped, as players do: the manager maps it full screen.
    Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    // Xlib reads format 32 data as an array of longs, which an Atom matches even where long has 64
    // bits.
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullScreen), 1);
    XMapWindow(display, window_);
    // Sends the buffered requests and waits until the server has processed them; the window
    // manager may still act later.
    XSync(display, False);
}

FullScreenWindow::~FullScreenWindow() {
    if (!display_) return;
    XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

bool FullScreenWindow::waitUntilInFront() {
    if (!display_) return false;
    Display* display = dpy(display_);
    // The window starts at 640 × 480, so on a 1920 × 1080 screen this stays false until the
    // manager has resized it.
    return tavrel::test::waitFor([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window_, &attributes);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The manager frames the window; the frame fills the screen when the window does.
        return attributes.map_state == IsViewable && attributes.width == DisplayWidth(display, DefaultScreen(display)) &&
               attributes.height == DisplayHeight(display, DefaultScreen(display)) && focus == window_;
    });
}
