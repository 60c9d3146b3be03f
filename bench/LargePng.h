#pragma once

#include "platform/ClipboardWriter.h"

#include <QImage>
#include <QRandomGenerator>

namespace tavrel::bench {

// A 4000 × 3000 photo's worth of pixels that PNG cannot compress: about 34 MiB, as a phone's
// camera picture is.
inline QByteArray largePng() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), qsizetype(image.width()));
    return encodePng(image);
}

}  // namespace tavrel::bench
