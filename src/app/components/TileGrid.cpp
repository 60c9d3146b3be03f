#include "app/components/TileGrid.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace tavrel {

TileGrid::TileGrid(int spacing, QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TileGrid::addTile(QWidget* tile) {
    tiles_.push_back(tile);
    arrange(columns_);
}

QSize TileGrid::minimumSizeHint() const {
    return {widestTile(false), grid_->minimumSize().height()};
}

int TileGrid::widestTile(bool whole) const {
    int widest = 0;
    for (const QWidget* tile : tiles_)
        widest = std::max(widest, whole ? tile->sizeHint().width() : tile->minimumSizeHint().width());
    return widest;
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Two columns only where every tile keeps its whole title.
    const int twoColumns = 2 * widestTile(true) + grid_->horizontalSpacing();
    arrange(event->size().width() >= twoColumns ? 2 : 1);
}

void TileGrid::arrange(int columns) {
    const bool changed = columns != columns_;
    columns_ = columns;
    for (QWidget* tile : tiles_) grid_->removeWidget(tile);
    for (int index = 0; index < int(tiles_.size()); ++index)
        grid_->addWidget(tiles_[index], index / columns_, index % columns_);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, columns_ == 2 ? 1 : 0);
    if (changed) updateGeometry();
}

}  // namespace tavrel
