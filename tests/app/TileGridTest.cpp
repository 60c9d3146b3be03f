#include "app/components/ClampedLabel.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/TileGrid.h"
#include "app/components/TileText.h"

#include "LayoutCheck.h"
#include "support/WaitFor.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Whether every line a label draws fits its width and the label lies inside the tile.
void expectWholeLines(const FeatureActionCard& card, const ui::ClampedLabel& label, const std::string& where) {
    const QFontMetrics metrics(label.font());
    const QStringList lines = label.shownLines();
    EXPECT_GE(lines.size(), 1) << where;
    EXPECT_LE(lines.size(), TileText::maxLines) << where;
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label.width()) << where;
    EXPECT_GE(label.height(), int(lines.size()) * metrics.height()) << where << " lines cut off at the bottom";
    const QRect inCard(label.mapTo(&card, QPoint(0, 0)), label.size());
    EXPECT_TRUE(card.rect().adjusted(14, 12, -14, -12).contains(inCard)) << where << " leaves its tile";
}

// Four tiles in a column of a page of the given width, as the mode pages hold them.
struct Page {
    explicit Page(const QString& text) {
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new TileGrid(12);
        layout->addWidget(grid);
        layout->addStretch(1);
        for (int i = 0; i < 4; ++i) {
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
        ASSERT_TRUE(test::waitFor([&] { return page.tiles[3]->geometry().bottom() < page.grid->height(); })) << where;
        const auto& t = page.tiles;
        EXPECT_EQ(t[0]->y(), t[1]->y()) << where;
        EXPECT_LT(t[0]->geometry().right(), t[1]->x()) << where;
        EXPECT_EQ(t[2]->x(), t[0]->x()) << where;
        EXPECT_EQ(t[3]->x(), t[1]->x()) << where;
        EXPECT_GT(t[2]->y(), t[0]->geometry().bottom()) << where;
        EXPECT_LE(std::abs(t[0]->width() - t[1]->width()), 1) << where;
        EXPECT_LE(t[1]->geometry().right(), c.width) << where;
        EXPECT_EQ(test::layoutProblems(page.widget), QStringList()) << where;
        for (const FeatureActionCard* tile : t) {
            expectWholeLines(*tile, *tile->titleLabel(), where + " title");
            expectWholeLines(*tile, *tile->subtitleLabel(), where + " subtitle");
            EXPECT_EQ(tile->toolTip(), tile->titleLabel()->text() + u'\n' + tile->subtitleLabel()->text()) << where;
        }
        // Where the badge goes follows the room a tile has.
        if (c.text.isEmpty()) {
            EXPECT_EQ(t[0]->text()->badgeBesideTitle(), c.width >= 1000) << where;
        }
    }
}

}  // namespace
}  // namespace tavrel
