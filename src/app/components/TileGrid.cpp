/*
 * Lays tiles out in a grid of equally stretched columns and lets their height follow from their
 * width.
 */
#include "app/components/TileGrid.h"

#include <QGridLayout>

namespace tavrel {

TileGrid::TileGrid(int spacing, QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(spacing);
    for (int column = 0; column < columns; ++column) grid_->setColumnStretch(column, 1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileGrid::addTile(QWidget* tile) {
    // Counted before the tile is added, so it is the tile's own index: the fourth has index 3 and
    // goes to row 1, column 1.
    const int index = grid_->count();
    grid_->addWidget(tile, index / columns, index % columns);
}

}  // namespace tavrel
