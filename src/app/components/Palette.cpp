/*
 * Derives the shared colours and fonts from the application's palette and fonts at each call. A
 * returned colour is a snapshot, so code that keeps one does not follow a later palette change.
 */
#include "app/components/Palette.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace tavrel::ui {
namespace {

// The active group is read whatever the state of the asking widget.
QColor role(QPalette::ColorRole colorRole) { return QApplication::palette().color(QPalette::Active, colorRole); }

}  // namespace

QColor primary() { return role(QPalette::WindowText); }
QColor secondary() { return withOpacity(role(QPalette::WindowText), 0.6); }
QColor accent() { return role(QPalette::Highlight); }
QColor controlColor() { return role(QPalette::Button); }
QColor controlBackgroundColor() { return role(QPalette::Base); }
QColor windowBackgroundColor() { return role(QPalette::Window); }

QColor withOpacity(QColor color, qreal opacity) {
    // Opacities multiply instead of replacing each other: secondary() at 0.6 passed through 0.5
    // ends at 0.3.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont captionFont() { return systemFont(10); }

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace tavrel::ui
