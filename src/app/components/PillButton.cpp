/*
 * Draws a button as a rounded background with an optional symbol before its text, all styled by
 * one Look. The symbol is rendered when the content or look is set; sizeHint and paintEvent then
 * both test that pixmap, so the room asked for matches what is drawn.
 */
#include "app/components/PillButton.h"

#include "app/components/Palette.h"
#include "desktop/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavrel::ui {

PillButton::PillButton(const QString& symbol, const QString& text, const Look& look, QWidget* parent)
    : QAbstractButton(parent), look_(look) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContent(symbol, text);
}

void PillButton::setContent(const QString& symbol, const QString& text) {
    symbol_ = symbol;
    setText(text);
    setAccessibleName(text);
    // The tint and size are baked into the pixmap here, so look_ has to be set before this runs.
    pixmap_ = symbol.isEmpty() ? QPixmap()
                               : tintedSymbolPixmap(symbol, look_.symbolSize, devicePixelRatioF(), look_.foreground);
    updateGeometry();
    update();
}

void PillButton::setLook(const Look& look) {
    look_ = look;
    // Passing the present content again renders the symbol in the new look and updates the size.
    setContent(symbol_, text());
}

QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(look_.font);
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (!pixmap_.isNull()) {
        // With text 60 wide, a symbol of 12, spacing 6 and side paddings of 10, the width is 60 +
        // 18 + 20 = 98.
        width += look_.symbolSize + look_.spacing;
        height = std::max(height, look_.symbolSize);
    }
    return {width + look_.padding.left() + look_.padding.right(), height + look_.padding.top() + look_.padding.bottom()};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button fades as a whole, the way the platform dims a disabled plain button.
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setPen(Qt::NoPen);
    // Pressing doubles the background's opacity, so a translucent 0.12 becomes 0.24.
    painter.setBrush(isDown() ? withOpacity(look_.background, 2.0) : look_.background);
    painter.drawPath(roundedRect(QRectF(rect()), look_.radius));
    const QRect inner = rect().marginsRemoved(look_.padding);
    int x = inner.left();
    if (!pixmap_.isNull()) {
        painter.drawPixmap(QPointF(x, inner.top() + (inner.height() - look_.symbolSize) / 2.0), pixmap_);
        x += look_.symbolSize + look_.spacing;
    }
    painter.setFont(look_.font);
    painter.setPen(look_.foreground);
    // QRect::right() is left + width - 1, hence the added 1: left 10 and width 60 give right 69,
    // and 69 - 10 + 1 = 60.
    painter.drawText(QRect(x, inner.top(), inner.right() - x + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    if (hasFocus()) {
        // Full opacity is restored so that the ring is not dimmed with the rest.
        painter.setOpacity(1);
        painter.setPen(QPen(withOpacity(accent(), 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius));
    }
}

}  // namespace tavrel::ui
