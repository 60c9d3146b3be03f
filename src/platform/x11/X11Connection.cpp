#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

namespace tavrel::platform::x11 {

xcb_connection_t* guiConnection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

}  // namespace tavrel::platform::x11
