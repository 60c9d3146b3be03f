#pragma once

#include <QColor>

// The named standard colours, fixed values that read on light and dark backgrounds alike: the
// pages draw with them (ui::blue() ...) and the toast marks its kinds with them.
namespace tavrel::standard {

inline QColor blue() { return QColor(0, 122, 255); }
inline QColor purple() { return QColor(175, 82, 222); }
inline QColor green() { return QColor(52, 168, 83); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor red() { return QColor(255, 59, 48); }
inline QColor teal() { return QColor(48, 176, 199); }
inline QColor indigo() { return QColor(88, 86, 214); }

}  // namespace tavrel::standard
