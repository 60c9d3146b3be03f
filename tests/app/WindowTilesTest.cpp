#include "LayoutCheck.h"
#include "ShellFixture.h"
#include "TileCheck.h"

#include "app/Sidebar.h"
#include "app/SidebarPageList.h"
#include "app/components/ElidingComboBox.h"
#include "support/CjkFonts.h"

#include <QComboBox>
#include <QCoroTask>
#include <QScrollArea>

namespace tavrel::test {
namespace {

// The window's tiles on the page shown, in grid order.
std::vector<const FeatureActionCard*> tilesOf(const QWidget& page) {
    std::vector<const FeatureActionCard*> tiles;
    for (const FeatureActionCard* tile : page.findChildren<const FeatureActionCard*>())
        if (tile->isVisibleTo(&page)) tiles.push_back(tile);
    return tiles;
}

// The last x of the page's scrolling column, in window coordinates.
int viewportRight(const QWidget& page) {
    const auto* area = page.findChild<const QScrollArea*>(QStringLiteral("pageScroll"));
    return area->viewport()->mapTo(page.window(), QPoint(area->viewport()->width() - 1, 0)).x();
}

// A resize of the window reaches the page's layouts over a few turns of the event loop; the
// problems that remain once they are done.
QStringList settledLayoutProblems(const QWidget& page) {
    waitFor([&] { return layoutProblems(page).isEmpty(); }, std::chrono::seconds(2));
    return layoutProblems(page);
}

// The CJK fonts offered, so a failure says which they were.
std::string cjkFonts() { return offeredCjkFonts().join(QStringLiteral(" + ")).toStdString(); }

// At the window's ideal and minimum sizes, with whatever CJK fonts this machine offers (CTest
// runs it again with each font alone, naming it in TAVREL_TEST_CJK_FONT), both mode pages hold
// their four tiles in two columns with whole words, and nothing on them overlaps, also with a
// 300-character target, phone name and status.
TEST_F(ShellTest, BothModePagesShowTheirTilesInTwoColumnsAtTheIdealAndTheMinimumSize) {
    const QString only = qEnvironmentVariable("TAVREL_TEST_CJK_FONT");
    if (!only.isEmpty()) {
        if (offeredCjkFonts().isEmpty()) GTEST_SKIP() << only.toStdString() << " is not installed";
        ASSERT_EQ(offeredCjkFonts(), QStringList{only});
    }
    showWindow();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    for (const QSize size : {QSize(860, 660), QSize(760, 580)}) {
        window().resize(size);
        ASSERT_TRUE(waitFor([&] { return window().size() == size; }));
        for (NavigationTab tab : {NavigationTab::hdc, NavigationTab::companion}) {
            window().sidebar()->pageList()->selectTab(tab);
            ASSERT_TRUE(waitFor([&] { return window().page() && window().page()->isVisible() && !model().busy(); }));
            const std::string where = rawValue(tab).toStdString() + " " + std::to_string(size.width()) + " " + cjkFonts();
            QWidget& page = *window().page();
            ASSERT_TRUE(waitFor([&] { return tilesOf(page).size() == 4 && tilesOf(page)[3]->height() > 40; })) << where;
            QCoreApplication::processEvents();
            expectTwoColumns(tilesOf(page), viewportRight(page), where);
            EXPECT_EQ(settledLayoutProblems(page), QStringList()) << where;
        }
    }
    // The HDC page's file card starts above the fold of the ideal window.
    window().resize(860, 660);
    window().sidebar()->pageList()->selectTab(NavigationTab::hdc);
    ASSERT_TRUE(waitFor([&] { return window().size() == QSize(860, 660) && !model().busy(); }));
    QCoreApplication::processEvents();
    const auto* area = window().page()->findChild<const QScrollArea*>(QStringLiteral("pageScroll"));
    const auto* fileCard = window().page()->findChild<const QWidget*>(QStringLiteral("fileCard"));
    EXPECT_LT(fileCard->mapTo(area->viewport(), QPoint(0, 0)).y(), area->viewport()->height());

    const QString longText = QString(300, u'长');
    setTargets((QString(300, u'M') + u'\n').toUtf8());
    model().setDeviceName(longText);
    model().run([longText]() -> QCoro::Task<QString> { co_return longText + QStringLiteral(".png 已发送"); });
    ASSERT_TRUE(waitFor([&] { return !model().busy() && model().status().startsWith(longText); }));
    model().refresh();
    const auto* picker = window().page()->findChild<const QComboBox*>(QStringLiteral("devicePicker"));
    ASSERT_TRUE(waitFor([&] { return !model().busy() && picker->findData(QString(300, u'M')) >= 0; }));
    window().resize(760, 580);
    ASSERT_TRUE(waitFor([&] { return window().size() == QSize(760, 580); }));
    QCoreApplication::processEvents();
    expectTwoColumns(tilesOf(*window().page()), viewportRight(*window().page()), "long texts");
    EXPECT_EQ(settledLayoutProblems(*window().page()), QStringList());
    // The picker draws the long target whole glyphs only, ending in an ellipsis.
    const auto* eliding = qobject_cast<const ui::ElidingComboBox*>(picker);
    ASSERT_NE(eliding, nullptr);
    EXPECT_TRUE(eliding->shownText().endsWith(u'…'));
    EXPECT_LT(eliding->fontMetrics().horizontalAdvance(eliding->shownText()), eliding->width());
}

}  // namespace
}  // namespace tavrel::test
