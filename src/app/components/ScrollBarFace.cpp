#include "app/components/ScrollBarFace.h"

#include "app/components/FaceCache.h"

#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace tavrel::ui {
namespace {

// Everything of the style option that Fusion draws a scroll bar from, with the device's pixel
// ratio; the bar's place in its widget is left out, as the picture is drawn at its origin.
struct BarLook {
    QSize size;
    qreal ratio = 0;
    int state = 0;
    int direction = 0;
    qint64 palette = 0;
    int orientation = 0;
    int minimum = 0;
    int maximum = 0;
    int position = 0;
    int value = 0;
    int pageStep = 0;
    int singleStep = 0;
    bool upsideDown = false;
    int subControls = 0;
    int activeSubControls = 0;
    bool operator==(const BarLook&) const = default;
};

BarLook lookOf(const QStyleOptionSlider& bar, qreal ratio) {
    return {bar.rect.size(),   ratio,        int(bar.state),      int(bar.direction),
            bar.palette.cacheKey(), int(bar.orientation), bar.minimum, bar.maximum,
            bar.sliderPosition, bar.sliderValue, bar.pageStep,     bar.singleStep,
            bar.upsideDown,    int(bar.subControls), int(bar.activeSubControls)};
}

class ScrollBarFaceStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || option->rect.isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatioF();
        const BarLook look = lookOf(*bar, ratio);
        if (face_.isNull() || !(look == look_)) {
            face_ = paintedFace(option->rect.size(), ratio, [&](QPainter& face) {
                face.translate(-option->rect.topLeft());
                QProxyStyle::drawComplexControl(control, option, &face, widget);
            });
            look_ = look;
        }
        // The bar's painter asks for smooth pixmap transforms, which sends even an unscaled
        // pixmap through the same per-line fills; the picture is drawn at its own pixel ratio.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawPixmap(option->rect.topLeft(), face_);
        painter->restore();
    }

private:
    // One bar per style: the style lives as the bar's child.
    mutable QPixmap face_;
    mutable BarLook look_;
};

}  // namespace

void cacheScrollBarFace(QScrollBar* bar) {
    const QString styleName = bar->style()->name();
    if (styleName.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) return;
    auto* style = new ScrollBarFaceStyle(QStyleFactory::create(styleName));
    style->setParent(bar);
    bar->setStyle(style);
}

}  // namespace tavrel::ui
