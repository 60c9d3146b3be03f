/*
 * Turns the display text of a key combination into a row of painted key caps. The constructor
 * splits the text once, keeps the pieces and makes one fixed-size cap for each, so the badge does
 * not change after it is built.
 */
#include "app/components/ShortcutBadgeView.h"

#include "app/components/Palette.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace tavrel {
namespace {

constexpr int capPaddingX = 5;
constexpr int capPaddingY = 2;
constexpr qreal capRadius = 4;

// One cap: the token on a control-coloured rounded face with a thin outline.
class KeyCap : public QWidget {
public:
    explicit KeyCap(const QString& token) : token_(token) {
        // No rounded design ships here; the semibold system font stands in for it.
        setFont(ui::systemFont(11, QFont::DemiBold));
        setObjectName(QStringLiteral("keyCap"));
        setAccessibleName(token);
        const QFontMetrics metrics(font());
        // Measured with the font set above, so setFont() has to come first. A token 8 wide gives a
        // cap 18 wide.
        setFixedSize(metrics.horizontalAdvance(token_) + 2 * capPaddingX, metrics.height() + 2 * capPaddingY);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 0.8 pen lies outside the path; the inset of 0.4 keeps the outline within the
        // widget.
        const QRectF face = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        painter.setPen(QPen(ui::withOpacity(ui::primary(), 0.1), 0.8));
        painter.setBrush(ui::controlColor());
        painter.drawPath(ui::roundedRect(face, capRadius));
        painter.setPen(ui::secondary());
        painter.drawText(rect(), Qt::AlignCenter, token_);
    }

private:
    QString token_;
};

}  // namespace

QStringList ShortcutBadgeView::splitKeys(const QString& display) {
    return display.split(u' ', Qt::SkipEmptyParts);
}

ShortcutBadgeView::ShortcutBadgeView(const QString& display, QWidget* parent)
    : QWidget(parent), keys_(splitKeys(display)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // The caps are made without a parent; the layout gives them to this widget, which then owns
    // them.
    for (const QString& key : keys_) row->addWidget(new KeyCap(key));
    setAccessibleName(display);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace tavrel
