#pragma once

#include <QWidget>

namespace tavrel {

class ShortcutBadgeView;

namespace ui {
class ClampedLabel;
}  // namespace ui

// The words of an action tile: the title with its key badge beside it, then the subtitle. Where
// the tile is narrow the words give way: the badge moves below the title, title and subtitle
// wrap to a second line and then end in an ellipsis, and the height grows to hold them.
class TileText : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLines = 2;
    static constexpr int lineSpacing = 3;
    static constexpr int badgeSpacing = 6;

    TileText(ui::ClampedLabel* title, ShortcutBadgeView* badge, ui::ClampedLabel* subtitle, QWidget* parent = nullptr);

    // Whether the badge stands beside the title at the width the widget has now.
    bool badgeBesideTitle() const { return badgeBesideAt(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool badgeBesideAt(int width) const;
    // Places the children for `width` and gives the height they take.
    int arrange(int width, bool place) const;

    ui::ClampedLabel* title_;
    ShortcutBadgeView* badge_;
    ui::ClampedLabel* subtitle_;
};

}  // namespace tavrel
