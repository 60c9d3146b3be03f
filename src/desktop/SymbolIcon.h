#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tavrel {

// Draws one of the program's symbols (named as "info.circle.fill", "xmark.circle.fill" ...)
// from the freedesktop icon theme, at the size in device-independent pixels. A symbol that the
// theme lacks is drawn as a plain disc in the colour, so a kind never goes without a mark.
QPixmap symbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

}  // namespace tavrel
