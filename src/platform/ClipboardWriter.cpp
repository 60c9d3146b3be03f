/*
 * Encodes images as PNG in memory, on the calling thread or on a pool thread.
 */
#include "platform/ClipboardWriter.h"

#include "platform/BackgroundTask.h"

#include <QBuffer>

namespace tavrel {

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save() may have written some bytes already; clearing them keeps a partial PNG from
    // passing for a whole one.
    if (!image.save(&buffer, "PNG")) png.clear();
    return png;
}

QCoro::Task<QByteArray> encodePngInBackground(QImage image) {
    return runInBackground([image = std::move(image)] { return encodePng(image); });
}

}  // namespace tavrel
