/*
 * Fills the widget's whole square with one antialiased circle; a changed colour is stored and
 * shows at the next paint event.
 */
#include "app/StatusDot.h"

#include <QPainter>

namespace tavrel {

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void StatusDot::setColour(const QColor& colour) {
    // An equal colour schedules no repaint.
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace tavrel
