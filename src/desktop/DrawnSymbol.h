#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tavrel {

// The symbols whose shape carries their meaning (a filled circle with its mark cut out, a
// check, a triangle with an exclamation mark): the icon themes draw them as rounded squares, in
// colours of their own, or not at all, so the program draws them itself.
bool isDrawnSymbol(const QString& symbolName);

// One of those symbols at `size` device-independent pixels, in `color`, on a transparent square;
// a cut-out mark is transparent, so the symbol takes whatever lies beneath it.
QPixmap drawnSymbol(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

}  // namespace tavrel
