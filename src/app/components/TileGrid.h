#pragma once

#include <QWidget>

class QGridLayout;

namespace tavrel {

// Action tiles in two columns of equal width, in reading order (tiles 1 and 2 in the first
// row). The columns keep their place at every width a page can have; a narrow tile shortens
// its words instead (FeatureActionCard).
class TileGrid : public QWidget {
public:
    static constexpr int columns = 2;

    explicit TileGrid(int spacing, QWidget* parent = nullptr);

    void addTile(QWidget* tile);

private:
    QGridLayout* grid_;
};

}  // namespace tavrel
