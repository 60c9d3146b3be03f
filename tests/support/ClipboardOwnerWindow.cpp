#include "support/ClipboardOwnerWindow.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrel::test {

unsigned long clipboardOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

// On xcb, whose error for a window that is gone is a null reply, where Xlib's ends the process.
bool structureWatched(unsigned long window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    uint32_t events = 0;
    if (!xcb_connection_has_error(connection)) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr);
        if (reply) events = reply->all_event_masks;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return events & XCB_EVENT_MASK_STRUCTURE_NOTIFY;
}

}  // namespace tavrel::test
