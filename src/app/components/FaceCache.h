#pragma once

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace tavrel::ui {

// Draws `paint` (in logical coordinates) into a transparent pixmap of `size` at device pixel
// ratio `ratio`.
QPixmap paintedFace(const QSize& size, qreal ratio, const std::function<void(QPainter&)>& paint);

// The static face of a widget (rounded fill, border, dashes) drawn once for each size, device
// pixel ratio and look, and blitted on every later paint. The raster engine spreads each
// antialiased fill or stroke that covers many lines over its thread pool and waits for it,
// which costs more than the drawing on a busy machine; a blit of the pixmap is one plain copy.
// `Look` holds everything the face depends on besides the size (colours taken from the palette
// at paint time, state flags), so a new palette or state simply draws the face anew.
template <typename Look>
class FaceCache {
public:
    template <typename Paint>
    void draw(QPainter& painter, const QWidget& widget, const Look& look, Paint&& paint) {
        const qreal ratio = widget.devicePixelRatioF();
        if (face_.isNull() || !(look == look_) || size_ != widget.size() || ratio_ != ratio) {
            face_ = paintedFace(widget.size(), ratio, [&paint](QPainter& face) {
                face.setRenderHint(QPainter::Antialiasing);
                paint(face);
            });
            look_ = look;
            size_ = widget.size();
            ratio_ = ratio;
        }
        painter.drawPixmap(QPoint(0, 0), face_);
    }

private:
    QPixmap face_;
    Look look_{};
    QSize size_;
    qreal ratio_ = 0;
};

}  // namespace tavrel::ui
