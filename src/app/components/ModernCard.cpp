/*
 * Lays its content out in one padded column and paints a translucent rounded background behind it
 * through the face cache.
 */
#include "app/components/ModernCard.h"

#include "app/components/Palette.h"

#include <QPainter>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 12;

}  // namespace

ModernCard::ModernCard(int padding, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(12);
}

void ModernCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Colours are read from the palette at each paint, so a palette change that alters them misses
    // the cache and redraws the face.
    const ui::FilledBorderLook look{ui::withOpacity(ui::primary(), 0.06), ui::withOpacity(ui::controlBackgroundColor(), 0.65)};
    face_.draw(painter, *this, look, [this, &look](QPainter& face) {
        face.setPen(QPen(look.border, 1));
        face.setBrush(look.fill);
        face.drawPath(ui::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    });
}

}  // namespace tavrel
