/*
 * Gives the other X11 code its access to the GUI's connection and display name through Qt, and
 * wraps common XCB requests. The Qt lookups yield null or an empty name without an application or
 * off X11, so callers must check.
 */
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace tavrel::platform::x11 {

xcb_connection_t* guiConnection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
    return screens.data->root;
}

QByteArray guiDisplayName() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    // The QByteArray copies the name, whose storage belongs to the Display.
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

void waitForServer(xcb_connection_t* connection) {
    // The server handles a connection's requests in order, so any reply proves the earlier ones
    // done; its content is dropped.
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, const std::vector<QByteArray>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray& name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()));
    std::vector<xcb_atom_t> atoms;
    for (xcb_intern_atom_cookie_t cookie : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        // A failed name keeps its place, so atoms[i] belongs to names[i].
        atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
}

}  // namespace tavrel::platform::x11
