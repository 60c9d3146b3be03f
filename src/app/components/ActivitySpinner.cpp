/*
 * Draws a ring of fading spokes whose darkest one moves on with each timer tick. The timer runs
 * from the show event to the hide event, so a hidden spinner asks for no repaints and later
 * resumes at the step where it stopped.
 */
#include "app/components/ActivitySpinner.h"

#include "app/components/Palette.h"

#include <QPainter>

#include <algorithm>

namespace tavrel::ui {
namespace {

constexpr int spokes = 8;
constexpr int stepMs = 90;

}  // namespace

ActivitySpinner::ActivitySpinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("进行中"));
    timer_.setInterval(stepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void ActivitySpinner::showEvent(QShowEvent*) { timer_.start(); }
void ActivitySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = width() / 2.0;
    painter.translate(radius, radius);
    const QColor base = secondary();
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + spokes) % spokes;
        // Age 0 gets opacity 1.0 and age 7 gets 0.3. At step 2, spoke 1 has age 1 and spoke 3 has
        // age 7.
        painter.setPen(QPen(withOpacity(base, 1.0 - age * 0.1), std::max(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        // Rotations add up, so the same upward line lands 45 degrees further clockwise each time.
        painter.rotate(360.0 / spokes);
    }
}

}  // namespace tavrel::ui
