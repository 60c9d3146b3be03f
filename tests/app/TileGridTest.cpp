/*
 * Lays four tiles out in a bare window at several widths and checks that they keep two columns,
 * with their words inside the tiles and no layout problem reported. Each case builds and shows a
 * fresh Page, waits for the grid to settle and only then measures.
 */
#include "app/components/TileGrid.h"

#include "LayoutCheck.h"
#include "TileCheck.h"
#include "support/WaitFor.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Four tiles in a column of a page of the given width, as the mode pages hold them.
struct Page {
    explicit Page(const QString& text) {
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new TileGrid(12);
        layout->addWidget(grid);
        layout->addStretch(1);
        for (int i = 0; i < 4; ++i) {
            // An empty text selects the stock words; any other text serves as both title and
            // subtitle. Only the last tile, i = 3, is built without a key text.
            tiles.push_back(new FeatureActionCard(text.isEmpty() ? QStringLiteral("手机剪贴板 → Mac 粘贴") : text,
                                                  text.isEmpty() ? QStringLiteral("读取手机当前剪贴板并自动执行 ⌘V 粘贴") : text,
                                                  QStringLiteral("camera.viewfinder"), Qt::blue,
                                                  i < 3 ? std::optional(QStringLiteral("⌘ ⌃ V")) : std::nullopt));
            grid->addTile(tiles.back());
        }
    }
    QWidget widget;
    TileGrid* grid;
    std::vector<FeatureActionCard*> tiles;
};

TEST(TileGridTest, KeepsTwoColumnsAndShortensTheWordsOfANarrowTile) {
    struct Case { int width; QString text; };
    const QString longText = QString(300, QChar(u'长'));
    for (const Case& c : {Case{400, {}}, Case{460, {}}, Case{612, {}}, Case{1000, {}}, Case{420, longText},
                          Case{420, QString(300, u'w')}}) {
        const std::string where = std::to_string(c.width) + (c.text.isEmpty() ? "" : " long text");
        Page page(c.text);
        page.widget.resize(c.width, 900);
        page.widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.widget));
        // An exposed window may not have been laid out yet. The last tile's bottom is below the
        // grid's height only once the grid has grown to hold both rows.
        ASSERT_TRUE(test::waitFor([&] { return page.tiles[3]->geometry().bottom() < page.grid->height(); })) << where;
        const auto& t = page.tiles;
        test::expectTwoColumns({t.begin(), t.end()}, c.width, where);
        EXPECT_EQ(test::layoutProblems(page.widget), QStringList()) << where;
        // Where the badge goes follows the room a tile has.
        if (c.text.isEmpty()) {
            // Widths 400, 460 and 612 expect the badge away from the title, 1000 beside it.
            EXPECT_EQ(t[0]->text()->badgeBesideTitle(), c.width >= 1000) << where;
        }
    }
}

}  // namespace
}  // namespace tavrel
