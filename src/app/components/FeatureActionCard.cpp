/*
 * Builds a clickable tile from child widgets in a row, over a background it paints itself. The
 * pointer entering or leaving starts an animation that moves hoverProgress_; each step asks for a
 * repaint, and the background and border colours blend by that progress, so the cached face is
 * drawn anew while they change. The enabled state takes another path: changeEvent has new colours
 * pushed into the icon, title and chevron, which hold their own.
 */
#include "app/components/FeatureActionCard.h"

#include "app/components/ClampedLabel.h"
#include "app/components/IconTile.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/components/ShortcutBadgeView.h"
#include "app/components/TileText.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 10;

// Blends each channel linearly, alpha included: amount 0 gives `from`, 1 gives `to`, and alpha
// 0.06 towards 0.3 at amount 0.5 gives 0.18.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
    const auto blend = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

}  // namespace

FeatureActionCard::FeatureActionCard(const QString& title, const QString& subtitle, const QString& icon,
                                     const QColor& iconTint, const std::optional<QString>& shortcut, bool isEnabled,
                                     bool isDestructive, QWidget* parent)
    : QAbstractButton(parent), tint_(iconTint), destructive_(isDestructive), hasBadge_(shortcut.has_value()),
      tile_(new ui::IconTile(icon, 40, 10, 18)),
      title_(new ui::ClampedLabel(title, TileText::maxLines)), subtitle_(new ui::ClampedLabel(subtitle, TileText::maxLines)),
      chevron_(new QLabel) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    // A narrow tile shortens its words; the whole of them is one pause of the pointer away.
    setToolTip(title + u'\n' + subtitle);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);

    title_->setObjectName(QStringLiteral("tileTitle"));
    title_->setFont(ui::systemFont(13, QFont::DemiBold));
    subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle_->setFont(ui::systemFont(11));
    ui::setTextColor(subtitle_, ui::secondary());
    chevron_->setObjectName(QStringLiteral("tileChevron"));
    chevron_->setFixedSize(11, 11);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    row->addWidget(tile_);
    text_ = new TileText(title_, shortcut ? new ShortcutBadgeView(*shortcut) : nullptr, subtitle_);
    row->addWidget(text_, 1);
    row->addWidget(chevron_);
    // A press on a child has to reach the button, so the children let the mouse through.
    // findChildren sees only widgets already in the tree, so this must follow the filling of the
    // row.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);

    hoverAnimation_.setDuration(hoverAnimationMs);
    hoverAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toReal();
        update();
    });
    setEnabled(isEnabled);
    // setEnabled(true) on a card that is already enabled sends no change event, so the first
    // colours are set here.
    applyEnabledLook();
}

void FeatureActionCard::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    hoverAnimation_.stop();
    // Starting from the progress already reached keeps a reversed fade from jumping: leaving at
    // 0.4 runs from 0.4 down to 0.
    hoverAnimation_.setStartValue(hoverProgress_);
    hoverAnimation_.setEndValue(hovered ? 1.0 : 0.0);
    hoverAnimation_.start();
}

void FeatureActionCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void FeatureActionCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void FeatureActionCard::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) applyEnabledLook();
}

// The disabled symbol takes half of secondary(), so 0.6 × 0.5 = 0.3 opacity when the palette's
// text colour is opaque. The subtitle is left out because it is secondary in both states.
void FeatureActionCard::applyEnabledLook() {
    const bool enabled = isEnabled();
    tile_->setColors(ui::withOpacity(tint_, enabled ? 0.15 : 0.08),
                     enabled ? tint_ : ui::withOpacity(ui::secondary(), 0.5));
    ui::setTextColor(title_, titleColor());
    ui::setSymbol(chevron_, QStringLiteral("chevron.right"), 11, chevronColor());
    update();
}

// The hover highlight shows on an enabled tile only; a disabled tile keeps its plain look.
qreal FeatureActionCard::highlight() const { return isEnabled() ? hoverProgress_ : 0; }

QColor FeatureActionCard::backgroundColor() const {
    return mix(ui::withOpacity(ui::controlBackgroundColor(), 0.5), ui::withOpacity(ui::primary(), 0.05), highlight());
}

QColor FeatureActionCard::borderColor() const {
    return mix(ui::withOpacity(ui::primary(), 0.06), ui::withOpacity(tint_, 0.3), highlight());
}

QColor FeatureActionCard::titleColor() const {
    // Disabled is tested first, so a disabled destructive tile shows the muted colour and not red.
    if (!isEnabled()) return ui::secondary();
    return destructive_ ? ui::red() : ui::primary();
}

QColor FeatureActionCard::chevronColor() const {
    return ui::withOpacity(ui::secondary(), isEnabled() ? 0.5 : 0.2);
}

// While the hover highlight fades, each step is a new look and draws the face anew.
void FeatureActionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The border and fill already contain the hover progress, so the cache needs only these and
    // the focus flag to notice a changed state.
    const Look look{borderColor(), backgroundColor(), hasFocus()};
    face_.draw(painter, *this, look, [this, &look](QPainter& face) {
        // Half a pixel of inset centres the one-pixel pen on the outermost pixels, so the border
        // is neither smeared over two rows nor clipped.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        face.setPen(QPen(look.border, 1));
        face.setBrush(look.fill);
        face.drawPath(ui::roundedRect(outline, cornerRadius));
        if (look.focused) {
            face.setPen(QPen(ui::withOpacity(ui::accent(), 0.6), 1.5));
            face.setBrush(Qt::NoBrush);
            // The focus ring lies one pixel further in, so its radius drops from 10 to 9 to keep
            // the corners concentric.
            face.drawPath(ui::roundedRect(outline.adjusted(1, 1, -1, -1), cornerRadius - 1));
        }
    });
}

}  // namespace tavrel
