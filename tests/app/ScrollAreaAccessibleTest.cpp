#include "app/ScrollAreaAccessible.h"
#include "support/WaitFor.h"

#include <QAccessible>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// A scroll area whose vertical bar comes and goes with its content's height, as a page's does.
class ScrollAreaAccessibleTest : public testing::Test {
protected:
    void SetUp() override {
        installScrollAreaAccessible();
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        content->setMinimumHeight(1000);
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        ASSERT_TRUE(test::waitFor([&] { return area.verticalScrollBar()->isVisible(); }));
    }

    QAccessibleInterface* areaInterface() { return QAccessible::queryAccessibleInterface(&area); }
    QAccessibleInterface* barContainer() {
        return QAccessible::queryAccessibleInterface(area.verticalScrollBar()->parentWidget());
    }

    QScrollArea area;
    QWidget* content = new QWidget;
};

TEST_F(ScrollAreaAccessibleTest, ListsTheViewportAndTheShownBar) {
    QAccessibleInterface* iface = areaInterface();
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(dynamic_cast<ScrollAreaAccessible*>(iface), nullptr);
    ASSERT_EQ(iface->childCount(), 2);
    EXPECT_EQ(iface->child(0)->object(), area.viewport());
    EXPECT_EQ(iface->child(1)->object(), area.verticalScrollBar()->parentWidget());
    EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
    EXPECT_EQ(iface->indexOfChild(barContainer()), 1);
    EXPECT_EQ(barContainer()->parent(), iface);
}

// What a screen reader holds from before the page got shorter: the count 2 and the bar's
// index. Every index outside the list answers no child, and the gone bar has no index.
TEST_F(ScrollAreaAccessibleTest, IndicesPastTheChildrenAnswerNothingOnceTheBarHasGone) {
    QAccessibleInterface* iface = areaInterface();
    ASSERT_EQ(iface->childCount(), 2);
    QAccessibleInterface* container = barContainer();
    content->setMinimumHeight(10);
    ASSERT_TRUE(test::waitFor([&] { return !area.verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(iface->childCount(), 1);
    for (int index : {1, 2, -1, 1000}) EXPECT_EQ(iface->child(index), nullptr) << index;
    EXPECT_EQ(iface->child(0)->object(), area.viewport());
    EXPECT_EQ(iface->indexOfChild(container), -1);
    EXPECT_EQ(iface->indexOfChild(nullptr), -1);

    content->setMinimumHeight(1000);
    ASSERT_TRUE(test::waitFor([&] { return area.verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(iface->childCount(), 2);
    EXPECT_EQ(iface->child(1), container);
}

// Plain scroll areas get the safe interface; an item view keeps Qt's own, which lists its rows.
TEST_F(ScrollAreaAccessibleTest, ItemViewsKeepQtsOwnInterface) {
    QAbstractScrollArea plain;
    EXPECT_NE(dynamic_cast<ScrollAreaAccessible*>(QAccessible::queryAccessibleInterface(&plain)), nullptr);
    QListWidget list;
    list.addItems({QStringLiteral("一"), QStringLiteral("二")});
    QAccessibleInterface* listInterface = QAccessible::queryAccessibleInterface(&list);
    EXPECT_EQ(dynamic_cast<ScrollAreaAccessible*>(listInterface), nullptr);
    EXPECT_EQ(listInterface->role(), QAccessible::List);
}

}  // namespace
}  // namespace tavrel
