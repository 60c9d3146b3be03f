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

// The standard blue, green, orange and red, the same values as the pages' own.
QColor iconColor(ToastType type) {
    switch (type) {
    case ToastType::info: return QColor(0, 122, 255);
    case ToastType::success: return QColor(52, 168, 83);
    case ToastType::warning: return QColor(255, 149, 0);
    case ToastType::error: return QColor(255, 59, 48);
    }
    return {};
}

}  // namespace tavrel
