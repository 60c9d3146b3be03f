#pragma once

#include <xcb/xcb.h>

namespace tavrel::platform::x11 {

// The GUI's own X connection (the one whose events the Qt event loop reads), or null when the
// application does not run on X11.
xcb_connection_t* guiConnection();
xcb_window_t rootWindow(xcb_connection_t* connection);

}  // namespace tavrel::platform::x11
