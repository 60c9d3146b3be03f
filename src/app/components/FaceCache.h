#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace tavrel::ui {

// Draws `paint` (in logical coordinates) into a transparent pixmap of `size` at device pixel
// ratio `ratio`.
QPixmap paintedFace(const QSize& size, qreal ratio, const std::function<void(QPainter&)>& paint);

// The look of a face that is a fill inside a border, both taken from the palette at paint time.
struct FilledBorderLook {
    QColor border;
    QColor fill;
    bool operator==(const FilledBorderLook&) const = default;
};

// The static face of a widget (rounded fill, border, dashes) or of a styled control, drawn once
// for each size, device pixel ratio and look, and blitted on every later paint. The raster
// engine spreads each antialiased fill or stroke that covers many lines over its thread pool
// and waits for it, which costs more than the drawing on a busy machine; a blit of the pixmap
// is one plain copy. `Look` holds everything the face depends on besides the size and ratio
// (colours taken from the palette at paint time, state flags), so a new palette or state
// simply draws the face anew.
template <typename Look>
class FaceCache {
public:
    // The face of the whole widget, drawn antialiased.
    template <typename Paint>
    void draw(QPainter& painter, const QWidget& widget, const Look& look, Paint&& paint) {
        draw(painter, widget.rect(), widget.devicePixelRatioF(), look, [&paint](QPainter& face) {
            face.setRenderHint(QPainter::Antialiasing);
            paint(face);
        });
    }

    // The face of `area` at `ratio`; `paint` draws in the painter's coordinates, as it would
    // draw straight onto the painter.
    template <typename Paint>
    void draw(QPainter& painter, const QRect& area, qreal ratio, const Look& look, Paint&& paint) {
        if (face_.isNull() || !(look == look_) || size_ != area.size() || ratio_ != ratio) {
            face_ = paintedFace(area.size(), ratio, [&](QPainter& face) {
                face.translate(-area.topLeft());
                paint(face);
            });
            look_ = look;
            size_ = area.size();
            ratio_ = ratio;
        }
        // The picture is at the device's own pixel ratio: a painter that asks for smooth pixmap
        // transforms would send even this unscaled blit through the per-line fills.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawPixmap(area.topLeft(), face_);
        painter.restore();
    }

private:
    QPixmap face_;
    Look look_{};
    QSize size_;
    qreal ratio_ = 0;
};

}  // namespace tavrel::ui
