#include "app/components/ScrollBarFace.h"

#include "app/components/FaceCache.h"

#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace tavrel::ui {
namespace {

// Everything of the style option that Fusion draws a scroll bar from besides its size; the
// bar's place in its widget is left out, as the picture is drawn at its origin.
struct BarLook {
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

BarLook lookOf(const QStyleOptionSlider& bar) {
    return {int(bar.state),     int(bar.direction), bar.palette.cacheKey(), int(bar.orientation),
            bar.minimum,        bar.maximum,        bar.sliderPosition,     bar.sliderValue,
            bar.pageStep,       bar.singleStep,     bar.upsideDown,         int(bar.subControls),
            int(bar.activeSubControls)};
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
        face_.draw(*painter, option->rect, painter->device()->devicePixelRatioF(), lookOf(*bar),
                   [&](QPainter& face) { QProxyStyle::drawComplexControl(control, option, &face, widget); });
    }

private:
    // One bar per style: the style lives as the bar's child.
    mutable FaceCache<BarLook> face_;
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
