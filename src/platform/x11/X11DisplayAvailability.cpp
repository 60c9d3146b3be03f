#include "platform/DisplayAvailability.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrel::platform {

// A bare XCB connection answers as well as Xlib would and costs the start-up less: no locale,
// no extension set-up, one round trip.
std::optional<QString> x11DisplayUnreachableReason() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return QStringLiteral("未设置 DISPLAY");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (reached) return std::nullopt;
    return QStringLiteral("无法连接 DISPLAY=%1").arg(QString::fromLocal8Bit(name));
}

}  // namespace tavrel::platform
