#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace tavrel::platform::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A private connection to the display named by DISPLAY, for work that must not share the GUI's
// connection (other threads, synthesized input). Null when the display cannot be reached.
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;
inline DisplayHandle openDisplay() { return DisplayHandle(XOpenDisplay(nullptr)); }

// A private connection to the display that the GUI runs on, which DISPLAY need not name (a
// start with -display): where keys typed for the user must go. Null off X11, or when the display
// cannot be reached. GUI thread only.
DisplayHandle openGuiDisplay();

}  // namespace tavrel::platform::x11
