#pragma once

#include "desktop/StandardColors.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

// The colours, fonts and corner shape every page draws with. The label and control colours
// follow the application's QPalette, so a dark palette gives dark pages; the named standard
// colours are fixed values that read on light and dark backgrounds alike.
namespace tavrel::ui {

QColor primary();
QColor secondary();
QColor accent();
// The platform colours the views are described with: a control's face, the background of
// content areas, and the window's own background.
QColor controlColor();
QColor controlBackgroundColor();
QColor windowBackgroundColor();

using standard::blue;
using standard::green;
using standard::indigo;
using standard::orange;
using standard::purple;
using standard::red;
using standard::teal;

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// The application font at a size in logical pixels and a weight.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize);
// The small text style of notes and hints.
QFont captionFont();

// A rounded rectangle; every card, tile and cap shares this corner shape.
QPainterPath roundedRect(const QRectF& rect, qreal radius);

}  // namespace tavrel::ui
