#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tavrel::ui {

// The scrolling column of a page: leading-aligned, 20 between children, inset 24. It follows
// the width of the window and never scrolls sideways, so every row has to fit that width.
struct ScrollingColumn {
    QScrollArea* area;
    QVBoxLayout* column;
};
ScrollingColumn scrollingColumn(QWidget* page);

}  // namespace tavrel::ui
