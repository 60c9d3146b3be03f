#pragma once

#include <QRect>

class QScreen;

namespace tavrel::platform {

// A screen's rectangle in the display's device pixels. Qt keeps a scaled screen's top-left
// corner in device pixels, so that screens side by side still meet, and divides only its size,
// rounded to whole points: scaled back, the size may pass the screen's edge by a pixel.
QRect screenPixels(const QScreen& screen);

}  // namespace tavrel::platform
