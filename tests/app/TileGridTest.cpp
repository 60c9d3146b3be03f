#include "app/components/TileGrid.h"

#include "support/WaitFor.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Tiles that want 300 wide but can be squeezed to 200, like the action cards.
class Tile : public QPushButton {
public:
    Tile() : QPushButton(QStringLiteral("tile")) {}
    QSize sizeHint() const override { return {300, 60}; }
    QSize minimumSizeHint() const override { return {200, 60}; }
};

QPushButton* tile() {
    auto* button = new Tile;
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(60);
    return button;
}

TEST(TileGridTest, TurnsToOneColumnBeforeATileWouldBeCut) {
    struct Case { int width; int columns; };
    for (const Case c : {Case{400, 1}, Case{700, 2}, Case{611, 1}, Case{612, 2}}) {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto& grid = *new TileGrid(12);
        layout->addWidget(&grid);
        layout->addStretch(1);
        std::vector<QWidget*> tiles;
        for (int i = 0; i < 4; ++i) {
            tiles.push_back(tile());
            grid.addTile(tiles.back());
        }
        page.resize(c.width, 400);
        page.show();
        ASSERT_TRUE(test::waitFor([&] { return grid.columns() == c.columns; })) << c.width;
        ASSERT_TRUE(test::waitFor([&] { return tiles.back()->geometry().bottom() < grid.height(); })) << c.width;
        EXPECT_LE(grid.minimumSizeHint().width(), 200);
        for (QWidget* t : tiles) EXPECT_LE(t->geometry().right(), c.width) << c.width;
    }
}

}  // namespace
}  // namespace tavrel
