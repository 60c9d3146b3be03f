/*
 * Checks that each navigation tab survives the round trip through its raw string, and spot-checks
 * one fixed text or icon per tab.
 */
#include "app/NavigationTab.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(NavigationTab, RawValuesMapBackExactlyAndInOrder) {
    ASSERT_EQ(allNavigationTabs.size(), 3u);
    EXPECT_EQ(allNavigationTabs[0], NavigationTab::hdc);
    EXPECT_EQ(allNavigationTabs[2], NavigationTab::shortcuts);
    for (NavigationTab tab : allNavigationTabs) EXPECT_EQ(navigationTab(rawValue(tab)), tab);
    // Matching is exact: a change of case, a leading space or a null string gives no tab, not a
    // fallback.
    EXPECT_EQ(navigationTab(QStringLiteral("HDC")), std::nullopt);
    EXPECT_EQ(navigationTab(QStringLiteral(" hdc")), std::nullopt);
    EXPECT_EQ(navigationTab(QString()), std::nullopt);
}

TEST(NavigationTab, TextsOfEachPage) {
    EXPECT_EQ(title(NavigationTab::companion), QStringLiteral("无线配套 App"));
    EXPECT_EQ(subtitle(NavigationTab::hdc), QStringLiteral("USB / 网络调试直连"));
    EXPECT_EQ(icon(NavigationTab::shortcuts), QStringLiteral("keyboard"));
}

}  // namespace
}  // namespace tavrel
