#include "platform/DisplayAvailability.h"

#include "platform/x11/X11Display.h"

#include <cstdlib>

namespace tavrel::platform {

std::optional<QString> x11DisplayUnreachableReason() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return QStringLiteral("未设置 DISPLAY");
    if (x11::openDisplay()) return std::nullopt;
    return QStringLiteral("无法连接 DISPLAY=%1").arg(QString::fromLocal8Bit(name));
}

}  // namespace tavrel::platform
