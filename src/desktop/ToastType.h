#pragma once

#include <QColor>
#include <QString>

namespace tavrel {

// The kind of a toast, which picks its icon and the icon's colour.
enum class ToastType { info, success, warning, error };

// The symbol's name ("info.circle.fill" ...), drawn through SymbolIcon.
QString iconName(ToastType type);
// Blue, green, orange and red.
QColor iconColor(ToastType type);

}  // namespace tavrel
