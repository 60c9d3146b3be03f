/*
 * Rasterises a paint callback into a transparent pixmap scaled to device pixels; an empty size
 * gives a null pixmap without calling it.
 */
#include "app/components/FaceCache.h"

namespace tavrel::ui {

QPixmap paintedFace(const QSize& size, qreal ratio, const std::function<void(QPainter&)>& paint) {
    if (size.isEmpty()) return {};
    QPixmap face((QSizeF(size) * ratio).toSize());
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    paint(painter);
    return face;
}

}  // namespace tavrel::ui
