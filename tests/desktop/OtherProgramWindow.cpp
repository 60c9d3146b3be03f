#include "OtherProgramWindow.h"

#include "support/WaitFor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

}  // namespace

OtherProgramWindow::OtherProgramWindow(QRect geometry, Look look) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    display_ = display;
    const int screen = DefaultScreen(display);
    const bool fullScreen = look == Look::fullScreen;
    window_ = XCreateSimpleWindow(display, RootWindow(display, screen), geometry.x(), geometry.y(),
                                  unsigned(geometry.width()), unsigned(geometry.height()), 0, 0,
                                  fullScreen ? BlackPixel(display, screen) : WhitePixel(display, screen));
    XSelectInput(display, window_, KeyPressMask);
    if (fullScreen) {
        // Asked for before the window is mapped, as players do: the manager maps it full screen.
        Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&state), 1);
    }
    XMapWindow(display, window_);
    XSync(display, False);
}

OtherProgramWindow::~OtherProgramWindow() {
    if (!display_) return;
    XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

bool OtherProgramWindow::hasFocus() const {
    if (!display_) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(display_), &focus, &revert);
    return focus == window_;
}

// A window manager focuses a window a moment after it maps it, and may not have mapped it yet:
// the request is made again until the focus holds.
bool OtherProgramWindow::takeFocus() {
    if (!display_) return false;
    return tavrel::test::waitFor([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(dpy(display_), window_, &attributes);
        if (attributes.map_state != IsViewable) return false;
        XRaiseWindow(dpy(display_), window_);
        XSetInputFocus(dpy(display_), window_, RevertToParent, CurrentTime);
        XSync(dpy(display_), False);
        return hasFocus();
    });
}

bool OtherProgramWindow::waitUntilFullScreenInFront() {
    if (!display_) return false;
    Display* display = dpy(display_);
    return tavrel::test::waitFor([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window_, &attributes);
        // The manager frames the window; the frame fills the screen when the window does.
        return attributes.map_state == IsViewable && attributes.width == DisplayWidth(display, DefaultScreen(display)) &&
               attributes.height == DisplayHeight(display, DefaultScreen(display)) && hasFocus();
    });
}

int OtherProgramWindow::keyPresses() {
    if (!display_) return 0;
    XEvent event;
    while (XCheckWindowEvent(dpy(display_), window_, KeyPressMask, &event)) ++keyPresses_;
    return keyPresses_;
}
