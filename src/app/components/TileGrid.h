#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace tavrel {

// Action tiles in two columns where two fit side by side, else in one column, so a page in a
// narrow detail area is never cut off at its right edge.
class TileGrid : public QWidget {
public:
    explicit TileGrid(int spacing, QWidget* parent = nullptr);

    void addTile(QWidget* tile);
    int columns() const { return columns_; }

    // One tile wide: the grid turns to one column before it would cut a tile.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widest tile at its preferred size (`whole`) or at its smallest.
    int widestTile(bool whole) const;
    void arrange(int columns);

    QGridLayout* grid_;
    std::vector<QWidget*> tiles_;
    int columns_ = 2;
};

}  // namespace tavrel
