/*
 * Renders the symbol anew on each paint event, so a colour change only stores the value and asks
 * for a repaint.
 */
#include "app/SidebarSymbol.h"

#include "desktop/SymbolIcon.h"

#include <QPainter>

namespace tavrel {

SidebarSymbol::SidebarSymbol(QString symbolName, int size, int frameWidth, QWidget* parent)
    : QWidget(parent), symbolName_(std::move(symbolName)), size_(size) {
    setFixedSize(frameWidth, size);
}

void SidebarSymbol::setColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void SidebarSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap symbol = tintedSymbolPixmap(symbolName_, size_, devicePixelRatioF(), colour_);
    // Centres the square symbol: a size of 16 in a frame 24 wide starts at x = 4.
    painter.drawPixmap(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), symbol);
}

}  // namespace tavrel
