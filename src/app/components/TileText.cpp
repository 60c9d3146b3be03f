/*
 * Lays out a title, an optional key badge and a subtitle by hand, since the badge's place depends
 * on the width. arrange() holds the whole layout: heightForWidth() runs it to measure,
 * resizeEvent() to place the children, so the height promised and the height used agree.
 */
#include "app/components/TileText.h"

#include "app/components/ClampedLabel.h"
#include "app/components/ShortcutBadgeView.h"

#include <algorithm>

namespace tavrel {

TileText::TileText(ui::ClampedLabel* title, ShortcutBadgeView* badge, ui::ClampedLabel* subtitle, QWidget* parent)
    : QWidget(parent), title_(title), badge_(badge), subtitle_(subtitle) {
    title_->setParent(this);
    subtitle_->setParent(this);
    if (badge_) badge_->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A title 100 wide with a badge 40 wide needs 100 + 6 + 40 = 146. Without a badge the answer is
// true, so arrange() touches the badge below the title only when there is one.
bool TileText::badgeBesideAt(int width) const {
    return !badge_ || title_->naturalWidth() + badgeSpacing + badge_->sizeHint().width() <= width;
}

int TileText::arrange(int width, bool place) const {
    const bool beside = badgeBesideAt(width);
    const QSize badge = badge_ ? badge_->sizeHint() : QSize();
    const int titleWidth = beside && badge_ ? std::min(title_->naturalWidth(), width - badgeSpacing - badge.width()) : width;
    const int titleHeight = title_->heightForWidth(titleWidth);
    int y = 0;
    // With a title 18 high and a badge 20 high, the row is 20 high, the title starts at y 1 and
    // the subtitle at 23. With the badge below, it starts at 21 and the subtitle at 18 + 3 + 20 +
    // 3 = 44.
    if (beside) {
        const int rowHeight = std::max(titleHeight, badge.height());
        if (place) {
            title_->setGeometry(0, (rowHeight - titleHeight) / 2, titleWidth, titleHeight);
            if (badge_)
                badge_->setGeometry(titleWidth + badgeSpacing, (rowHeight - badge.height()) / 2, badge.width(),
                                    badge.height());
        }
        y = rowHeight;
    } else {
        if (place) title_->setGeometry(0, 0, titleWidth, titleHeight);
        y = titleHeight + lineSpacing;
        if (place) badge_->setGeometry(0, y, std::min(badge.width(), width), badge.height());
        y += badge.height();
    }
    y += lineSpacing;
    const int subtitleHeight = subtitle_->heightForWidth(width);
    if (place) subtitle_->setGeometry(0, y, width, subtitleHeight);
    return y + subtitleHeight;
}

QSize TileText::sizeHint() const {
    const int badge = badge_ ? badgeSpacing + badge_->sizeHint().width() : 0;
    const int width = std::max(title_->sizeHint().width() + badge, subtitle_->sizeHint().width());
    return {width, heightForWidth(width)};
}

// The badge counts by itself here, not added to the title as in sizeHint(), because it can move
// below.
QSize TileText::minimumSizeHint() const {
    const int badge = badge_ ? badge_->sizeHint().width() : 0;
    const int width = std::max({title_->minimumSizeHint().width(), subtitle_->minimumSizeHint().width(), badge});
    return {width, heightForWidth(width)};
}

int TileText::heightForWidth(int width) const { return arrange(width, false); }

void TileText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

}  // namespace tavrel
