#include "desktop/ToastType.h"

namespace tavrel {

QString iconName(ToastType type) {
    switch (type) {
    case ToastType::info: return QStringLiteral("info.circle.fill");
    case ToastType::success: return QStringLiteral("checkmark.circle.fill");
    case ToastType::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case ToastType::error: return QStringLiteral("xmark.circle.fill");
    }
    return {};
}

// The colours of the icon theme's own emblems, so icon and colour agree.
QColor iconColor(ToastType type) {
    switch (type) {
    case ToastType::info: return QColor(0x3d, 0xae, 0xe9);
    case ToastType::success: return QColor(0x27, 0xae, 0x60);
    case ToastType::warning: return QColor(0xf6, 0x74, 0x00);
    case ToastType::error: return QColor(0xda, 0x44, 0x53);
    }
    return {};
}

}  // namespace tavrel
