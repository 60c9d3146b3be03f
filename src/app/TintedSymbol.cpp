/*
 * Recolours a rendered symbol by filling over it.
 */
#include "app/TintedSymbol.h"

#include "desktop/SymbolIcon.h"

#include <QPainter>

namespace tavrel {

QPixmap tintedSymbol(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& colour) {
    QPixmap pixmap = symbolPixmap(symbolName, size, devicePixelRatio, colour);
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's alpha as the shape, so smooth edges stay smooth and empty pixels
    // stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

}  // namespace tavrel
