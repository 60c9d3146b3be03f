/*
 * Maps each toast kind to its symbol name and colour through two switches, which must both gain a
 * case when a kind is added.
 */
#include "desktop/ToastType.h"

#include "desktop/StandardColors.h"

namespace tavrel {

QString iconName(ToastType type) {
    switch (type) {
    case ToastType::info: return QStringLiteral("info.circle.fill");
    case ToastType::success: return QStringLiteral("checkmark.circle.fill");
    case ToastType::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case ToastType::error: return QStringLiteral("xmark.circle.fill");
    }
    // Reached only by a value outside the enumerators; the name is then empty.
    return {};
}

QColor iconColor(ToastType type) {
    switch (type) {
    case ToastType::info: return standard::blue();
    case ToastType::success: return standard::green();
    case ToastType::warning: return standard::orange();
    case ToastType::error: return standard::red();
    }
    return {};
}

}  // namespace tavrel
