#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tavrel::platform::x11 {

// The GUI's own X connection (the one whose events the Qt event loop reads), or null when the
// application does not run on X11.
xcb_connection_t* guiConnection();
// The root window of the screen with that number (the first when there is no such screen).
xcb_window_t rootWindow(xcb_connection_t* connection, int screenNumber = 0);
// The name of the display that the GUI runs on, which DISPLAY need not name, for connections
// of their own to the same display; empty off X11.
QByteArray guiDisplayName();

// A reply or an event of libxcb, which the caller frees.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Returns once the server has carried out every request sent before (a round trip); at once
// when the connection is broken.
void waitForServer(xcb_connection_t* connection);

// The atoms of the names, asked in one round trip; XCB_NONE for each the server did not give.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, const std::vector<QByteArray>& names);

}  // namespace tavrel::platform::x11
