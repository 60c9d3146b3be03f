/*
 * Paints a rounded square in two layers: a fill cached by its colour, and over it a symbol pixmap
 * that setColors renders ahead of painting. Until setColors has run, no symbol is drawn.
 */
#include "app/components/IconTile.h"

#include "app/components/Palette.h"
#include "desktop/SymbolIcon.h"

#include <QPainter>

namespace tavrel::ui {

IconTile::IconTile(const QString& symbol, int side, qreal radius, int symbolSize, QWidget* parent)
    : QWidget(parent), symbol_(symbol), radius_(radius), symbolSize_(symbolSize) {
    setFixedSize(side, side);
    setObjectName(QStringLiteral("iconTile"));
}

void IconTile::setColors(const QColor& fill, const QColor& symbolColor) {
    // The null test lets the first call render the symbol even if both colours equal the stored
    // ones.
    if (fill == fill_ && symbolColor == symbolColor_ && !pixmap_.isNull()) return;
    fill_ = fill;
    symbolColor_ = symbolColor;
    pixmap_ = tintedSymbolPixmap(symbol_, symbolSize_, devicePixelRatioF(), symbolColor_);
    update();
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    face_.draw(painter, *this, fill_, [this](QPainter& face) {
        face.setPen(Qt::NoPen);
        face.setBrush(fill_);
        face.drawPath(roundedRect(QRectF(rect()), radius_));
    });
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the symbol: a side of 40 and a symbol of 18 leave 11 on each side.
    const QPointF corner((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0);
    painter.drawPixmap(corner, pixmap_);
}

}  // namespace tavrel::ui
