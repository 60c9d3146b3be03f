#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tavrel {

// The symbol drawn in one colour: its shape from the icon theme, every pixel in `colour`.
QPixmap tintedSymbol(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& colour);

}  // namespace tavrel
