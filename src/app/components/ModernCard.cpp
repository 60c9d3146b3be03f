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
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(ui::withOpacity(ui::primary(), 0.06), 1));
    painter.setBrush(ui::withOpacity(ui::controlBackgroundColor(), 0.65));
    painter.drawPath(ui::roundedRect(outline, cornerRadius));
}

}  // namespace tavrel
