/*
 * Shows a connection state as a coloured dot with a glow beside a word. The constructor and later
 * changes both go through setState, which stores the two flags and then derives the dot's colour,
 * the word and the accessible name from them, so that the three agree.
 */
#include "app/components/ConnectionStatusIndicator.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>

namespace tavrel {
namespace {

constexpr qreal dotSize = 8;
constexpr qreal glowRadius = 3;

}  // namespace

// The dot with its glow; the glow needs room beyond the 8 × 8 circle.
class ConnectionStatusIndicator::Dot : public QWidget {
public:
    // 8 plus 3 on either side makes the widget 14 × 14.
    Dot() { setFixedSize(int(dotSize + 2 * glowRadius), int(dotSize + 2 * glowRadius)); }
    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // The radius is 4 + 3 = 7 and the stops are fractions of it: the glow keeps its full
        // strength out to 3.5, just inside the dot's edge at 4, and fades to nothing at 7.
        QRadialGradient glow(centre, dotSize / 2 + glowRadius);
        glow.setColorAt(0.5, ui::withOpacity(color_, 0.6));
        glow.setColorAt(1.0, ui::withOpacity(color_, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, dotSize / 2 + glowRadius, dotSize / 2 + glowRadius);
        // Painted last, so the solid dot covers the middle of the glow.
        painter.setBrush(color_);
        painter.drawEllipse(centre, dotSize / 2, dotSize / 2);
    }

private:
    QColor color_;
};

ConnectionStatusIndicator::ConnectionStatusIndicator(bool isConnected, bool isBusy, QWidget* parent)
    : QWidget(parent), isConnected_(isConnected), isBusy_(isBusy), dot_(new Dot),
      label_(ui::textLabel({}, ui::systemFont(11, QFont::Medium), ui::secondary(), QStringLiteral("statusText"))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // 6 between the dot and the word; the glow's margin counts towards it.
    row->setSpacing(6 - int(glowRadius));
    // The dot is made without a parent; adding it to the layout makes this widget its parent and
    // owner.
    row->addWidget(dot_);
    row->addWidget(label_);
    setState(isConnected, isBusy);
}

void ConnectionStatusIndicator::setState(bool isConnected, bool isBusy) {
    isConnected_ = isConnected;
    isBusy_ = isBusy;
    // The flags must be stored by now, as indicatorColor and statusText read the members.
    dot_->setColor(indicatorColor());
    ui::setLabelText(label_, statusText());
    setAccessibleName(statusText());
}

QColor ConnectionStatusIndicator::indicatorColor() const {
    // Tested in the same order as in statusText, so colour and word name the same state.
    if (isBusy_) return ui::orange();
    if (isConnected_) return ui::green();
    return ui::withOpacity(ui::secondary(), 0.5);
}

QString ConnectionStatusIndicator::statusText() const {
    if (isBusy_) return QStringLiteral("处理中");
    if (isConnected_) return QStringLiteral("已连接");
    return QStringLiteral("未连接");
}

}  // namespace tavrel
