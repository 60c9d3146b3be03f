#pragma once

class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

namespace tavrel {

class StatusFooterView;

namespace ui {

// The scrolling column of a page: leading-aligned, 20 between children, inset 24. It follows
// the width of the window and never scrolls sideways, so every row has to fit that width.
// The area takes the keyboard focus, so the keys scroll a page's texts too; it and its bar are
// named for assistive tools by the page's title.
struct ScrollingColumn {
    QScrollArea* area;
    QVBoxLayout* column;
};
ScrollingColumn scrollingColumn(QWidget* page, const QString& pageTitle);

// The status footer under a page's scrolling column, behind a divider, inset 20 by 10.
StatusFooterView* addStatusFooter(QVBoxLayout* page, const QString& status, bool busy);

}  // namespace ui
}  // namespace tavrel
