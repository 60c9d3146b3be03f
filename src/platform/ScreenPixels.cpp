/*
 * Converts a screen's Qt geometry to device pixels, scaling the size alone.
 */
#include "platform/ScreenPixels.h"

#include <QScreen>

#include <cmath>

namespace tavrel::platform {

QRect screenPixels(const QScreen& screen) {
    const QRect geometry = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    // A width of 1707 points at ratio 1.5 is 2560.5, rounded to 2561.
    return QRect(geometry.topLeft(),
                 QSize(int(std::lround(geometry.width() * ratio)), int(std::lround(geometry.height() * ratio))));
}

}  // namespace tavrel::platform
