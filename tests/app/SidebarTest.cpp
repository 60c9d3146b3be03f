/*
 * Checks the sidebar's two jobs: showing the connection state and keeping one page selected.
 * setModes() takes two flags that together decide the footer's text and the colours of all the
 * dots. Clicks and keys on the page list change the selected tab, which the sidebar reports by
 * selectedTabChanged, and the selected row is set apart by its title's weight and its symbol's
 * colour.
 */
#include "app/Sidebar.h"
#include "app/components/Palette.h"
#include "app/SidebarFooter.h"
#include "app/SidebarItem.h"
#include "app/SidebarPageList.h"
#include "app/SidebarSymbol.h"
#include "app/StatusDot.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Only for tabs that have a dot: the shortcuts tab has none, and the result of the lookup is used
// unchecked.
QColor dotOf(const Sidebar& sidebar, NavigationTab tab) {
    return sidebar.findChild<StatusDot*>(QStringLiteral("sidebarDot_") + rawValue(tab))->colour();
}

// Uses the tab's enum value as its row number, so the enum and the list must keep the same order.
// The point is in viewport coordinates, which is why the clicks go to the viewport.
QPoint centreOfRow(SidebarPageList* list, NavigationTab tab) {
    return list->visualItemRect(list->item(int(tab))).center();
}

TEST(Sidebar, FooterAndDotsFollowTheModeTable) {
    Sidebar sidebar;
    const QColor idle = ui::withOpacity(ui::secondary(), 0.3);
    // Differs from the idle colour only in its opacity, 0.4 against 0.3, so the footer's waiting
    // dot and an idle page dot are not interchangeable.
    const QColor waiting = ui::withOpacity(ui::secondary(), 0.4);
    struct Case {
        bool companionConnected;
        bool hdcSelected;
        const char* footer;
        QColor footerDot;
        QColor hdcDot;
        QColor companionDot;
    };
    const Case cases[] = {
        {true, true, "当前快捷键：配套模式生效", ui::green(), ui::green(), ui::green()},
        {true, false, "当前快捷键：配套模式生效", ui::green(), idle, ui::green()},
        {false, true, "当前快捷键：HDC 模式生效", ui::blue(), ui::green(), idle},
        {false, false, "快捷键就绪 (等待连接设备)", waiting, idle, idle},
    };
    // One sidebar goes through all the cases, so each also checks that nothing of the previous
    // state remains. With both flags set the companion has the footer, but the HDC dot stays
    // green.
    for (const Case& c : cases) {
        sidebar.setModes(c.companionConnected, c.hdcSelected);
        const auto where = testing::Message() << c.companionConnected << c.hdcSelected;
        EXPECT_EQ(sidebar.footer()->text(), QString::fromUtf8(c.footer)) << where;
        EXPECT_EQ(sidebar.footer()->dotColour(), c.footerDot) << where;
        EXPECT_EQ(dotOf(sidebar, NavigationTab::hdc), c.hdcDot) << where;
        EXPECT_EQ(dotOf(sidebar, NavigationTab::companion), c.companionDot) << where;
    }
    EXPECT_EQ(sidebar.findChild<StatusDot*>(QStringLiteral("sidebarDot_shortcuts")), nullptr);
}

TEST(Sidebar, ThePageListNeverLosesItsSelection) {
    Sidebar sidebar;
    // Tall enough to leave empty space below the rows, which the click near the viewport's bottom
    // needs.
    sidebar.resize(Sidebar::initialWidth, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    SidebarPageList* list = sidebar.pageList();
    QSignalSpy picked(&sidebar, &Sidebar::selectedTabChanged);
    EXPECT_EQ(sidebar.selectedTab(), NavigationTab::hdc);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOfRow(list, NavigationTab::companion));
    EXPECT_EQ(sidebar.selectedTab(), NavigationTab::companion);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].value<NavigationTab>(), NavigationTab::companion);

    // Ctrl+click on the selected row, a click below the rows, and a cleared selection all
    // leave the companion row selected, without a new report.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      centreOfRow(list, NavigationTab::companion));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 1));
    list->clearSelection();
    // In a plain Qt list each of these three could leave nothing selected.
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front(), list->item(int(NavigationTab::companion)));
    EXPECT_EQ(picked.size(), 1);

    // Moving by keyboard is a real change of page and is reported as a click is.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(sidebar.selectedTab(), NavigationTab::shortcuts);
    // Ctrl+Space can deselect the current row of a Qt item view; here the row must stay, and the
    // count of two stands for companion and shortcuts alone.
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(picked.size(), 2);
}

TEST(Sidebar, TheSelectedRowStandsOut) {
    Sidebar sidebar;
    SidebarPageList* list = sidebar.pageList();
    auto titleWeight = [&](NavigationTab tab) {
        for (QLabel* label : list->sidebarItem(tab)->findChildren<QLabel*>())
            if (label->text() == title(tab)) return label->font().weight();
        // No title label found: Thin matches neither of the expected weights, so the check fails
        // instead of passing by chance.
        return QFont::Thin;
    };
    auto symbolColour = [&](NavigationTab tab) { return list->sidebarItem(tab)->findChild<SidebarSymbol*>()->colour(); };
    EXPECT_EQ(titleWeight(NavigationTab::hdc), QFont::DemiBold);
    EXPECT_EQ(titleWeight(NavigationTab::shortcuts), QFont::Normal);
    EXPECT_EQ(symbolColour(NavigationTab::hdc), ui::accent());
    EXPECT_EQ(symbolColour(NavigationTab::shortcuts), ui::secondary());
    // A selection made by code must restyle both rows, the one left and the one entered.
    list->selectTab(NavigationTab::shortcuts);
    EXPECT_EQ(titleWeight(NavigationTab::hdc), QFont::Normal);
    EXPECT_EQ(titleWeight(NavigationTab::shortcuts), QFont::DemiBold);
    EXPECT_EQ(symbolColour(NavigationTab::hdc), ui::secondary());
    EXPECT_EQ(symbolColour(NavigationTab::shortcuts), ui::accent());
}

}  // namespace
}  // namespace tavrel
