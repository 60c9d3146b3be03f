/*
 * Pins the texts, colours and sizes that small widgets show for given inputs, each built on its
 * own without a page or controller. Results are read through accessors and through child widgets
 * found by object name. Hover is sent as events instead of moving the pointer, and only the click
 * test puts its widget on screen. Where a colour fades, the test waits for its end value before it
 * goes on.
 */
#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/IconTile.h"
#include "app/components/ModernCard.h"
#include "app/components/Palette.h"
#include "app/components/SectionHeaderView.h"
#include "app/components/ShortcutBadgeView.h"

#include "support/WaitFor.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Reads the caps that the widget really created, in child order, through the accessible name each
// one carries. Without a badge the list is empty.
QStringList capTexts(const QWidget& widget) {
    QStringList texts;
    for (const QWidget* cap : widget.findChildren<QWidget*>(QStringLiteral("keyCap"))) texts << cap->accessibleName();
    return texts;
}

TEST(ConnectionStatusIndicator, BusyWinsOverConnected) {
    struct Case {
        bool connected, busy;
        QColor color;
        QString text;
    };
    // All four combinations: busy alone decides the first two, and connected matters only when
    // busy is false.
    const Case cases[] = {
        {true, true, ui::orange(), QStringLiteral("处理中")},
        {false, true, ui::orange(), QStringLiteral("处理中")},
        {true, false, ui::green(), QStringLiteral("已连接")},
        {false, false, ui::withOpacity(ui::secondary(), 0.5), QStringLiteral("未连接")},
    };
    for (const Case& c : cases) {
        ConnectionStatusIndicator indicator(c.connected, c.busy);
        EXPECT_EQ(indicator.indicatorColor(), c.color) << c.connected << c.busy;
        EXPECT_EQ(indicator.findChild<QLabel*>(QStringLiteral("statusText"))->text(), c.text);
        EXPECT_EQ(indicator.accessibleName(), c.text);
    }
    // A change on a living indicator must show the same text as one built in that state.
    ConnectionStatusIndicator indicator(false, false);
    indicator.setState(true, false);
    EXPECT_EQ(indicator.statusText(), QStringLiteral("已连接"));
}

TEST(ShortcutBadgeView, SplitsAtAsciiBlanksOnlyAndDropsEmptyPieces) {
    struct Case {
        QString display;
        QStringList keys;
    };
    // Only the space character splits. A tab stays inside its piece, so " ⌘\tv " gives the single
    // key "⌘\tv", and symbols without a space between them share one cap. Two spaces in a row
    // leave an empty piece, which is dropped, while a repeated key is kept.
    const Case cases[] = {
        {QStringLiteral("⌘ ⌃ V"), {QStringLiteral("⌘"), QStringLiteral("⌃"), QStringLiteral("V")}},
        {QStringLiteral("⌘  ⌃ V"), {QStringLiteral("⌘"), QStringLiteral("⌃"), QStringLiteral("V")}},
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("⌘⌃V"), {QStringLiteral("⌘⌃V")}},
        {QStringLiteral(" ⌘\tv "), {QStringLiteral("⌘\tv")}},
        {QStringLiteral("⌘ ⌘"), {QStringLiteral("⌘"), QStringLiteral("⌘")}},
    };
    for (const Case& c : cases) {
        ShortcutBadgeView badge(c.display);
        EXPECT_EQ(badge.keys(), c.keys) << c.display.toStdString();
        // Compares the caps on screen as well as the parsed list, so a key that was parsed but not
        // drawn is caught.
        EXPECT_EQ(capTexts(badge), c.keys) << c.display.toStdString();
    }
}

TEST(ModernCard, InsetsItsContentBySixteenUnlessToldOtherwise) {
    ModernCard card;
    EXPECT_EQ(card.content()->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(card.content()->spacing(), 12);
    // The argument replaces the margin on all four sides.
    ModernCard tight(4);
    EXPECT_EQ(tight.content()->contentsMargins(), QMargins(4, 4, 4, 4));
}

TEST(SectionHeaderView, DrawsOnlyWhatItIsGiven) {
    SectionHeaderView bare(QStringLiteral("标题"), std::nullopt, std::nullopt);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), QStringLiteral("标题"));
    // A missing part must have no label at all; an empty one could still take up room in the
    // layout.
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("sectionSubtitle")), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("sectionIcon")), nullptr);

    SectionHeaderView full(QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("command"));
    EXPECT_EQ(full.findChild<QLabel*>(QStringLiteral("sectionSubtitle"))->text(), QStringLiteral("说明"));
    // ASSERT, because the lines after it dereference the icon.
    ASSERT_NE(full.findChild<QLabel*>(QStringLiteral("sectionIcon")), nullptr);
    EXPECT_FALSE(full.findChild<QLabel*>(QStringLiteral("sectionIcon"))->pixmap().isNull());
    // The symbol is 13, as tall as the title's letters.
    const QLabel* icon = full.findChild<QLabel*>(QStringLiteral("sectionIcon"));
    EXPECT_EQ(icon->size(), QSize(13, 13));
    // A pixmap's size is in device pixels, so it is divided by the ratio: on a screen with ratio
    // 2, a 26 by 26 pixmap shows at 13 by 13.
    EXPECT_EQ(icon->pixmap().size() / icon->pixmap().devicePixelRatio(), QSize(13, 13));
}

// Holds the two hover helpers. They return as soon as the event is handled, while the colours may
// still be fading, so the tests wait for the border colour themselves.
class FeatureActionCardTest : public testing::Test {
protected:
    static void hover(QWidget& widget) {
        QEnterEvent enter(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), widget.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&widget, &enter);
    }
    static void unhover(QWidget& widget) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
};

TEST_F(FeatureActionCardTest, ShowsABadgeOnlyWithAShortcut) {
    FeatureActionCard plain(QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("display"), ui::purple());
    EXPECT_FALSE(plain.hasShortcutBadge());
    EXPECT_TRUE(capTexts(plain).isEmpty());
    FeatureActionCard badged(QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("display"), ui::purple(),
                             QStringLiteral("⌘ ⌃ K"));
    EXPECT_EQ(capTexts(badged), (QStringList{QStringLiteral("⌘"), QStringLiteral("⌃"), QStringLiteral("K")}));
    EXPECT_EQ(badged.accessibleName(), QStringLiteral("标题"));
}

TEST_F(FeatureActionCardTest, AClickRunsTheActionOnlyWhileEnabled) {
    FeatureActionCard card(QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("display"), ui::blue());
    card.resize(300, 64);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    int clicks = 0;
    QObject::connect(&card, &QAbstractButton::clicked, [&] { ++clicks; });
    // The point is well inside the 300 by 64 card. The same click is repeated after disabling, so
    // only the enabled state can explain the different result.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(clicks, 1);
    card.setEnabled(false);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(clicks, 1);
}

// Takes one card through plain, hovered, disabled under the pointer, and plain again. The hover
// flag and the look are checked separately, because a disabled card keeps the flag but not the
// highlight.
TEST_F(FeatureActionCardTest, HoverLightsUpAnEnabledTileOnly) {
    const QColor tint = ui::teal();
    FeatureActionCard card(QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("display"), tint);
    // The expected plain colours are worked out once, as the card has to return to them twice:
    // when it is disabled and when the pointer leaves.
    const QColor plainBackground = ui::withOpacity(ui::controlBackgroundColor(), 0.5);
    const QColor plainBorder = ui::withOpacity(ui::primary(), 0.06);
    EXPECT_EQ(card.backgroundColor().rgba(), plainBackground.rgba());
    EXPECT_EQ(card.titleColor(), ui::primary());
    EXPECT_EQ(card.iconTile()->fill(), ui::withOpacity(tint, 0.15));
    EXPECT_EQ(card.iconTile()->symbolColor(), tint);
    EXPECT_EQ(card.chevronColor(), ui::withOpacity(ui::secondary(), 0.5));

    hover(card);
    EXPECT_TRUE(card.isHovered());
    // The border stands for the whole fade: once it has its final colour, the background is
    // checked without another wait.
    ASSERT_TRUE(test::waitFor([&] { return card.borderColor().rgba() == ui::withOpacity(tint, 0.3).rgba(); }));
    EXPECT_EQ(card.backgroundColor().rgba(), ui::withOpacity(ui::primary(), 0.05).rgba());

    // Disabled while the pointer stays over it: the plain look and the disabled colours.
    card.setEnabled(false);
    EXPECT_TRUE(card.isHovered());
    // No wait here, unlike after unhover(): disabling must drop the highlight at once instead of
    // fading it out.
    EXPECT_EQ(card.backgroundColor().rgba(), plainBackground.rgba());
    EXPECT_EQ(card.borderColor().rgba(), plainBorder.rgba());
    EXPECT_EQ(card.titleColor(), ui::secondary());
    EXPECT_EQ(card.iconTile()->fill(), ui::withOpacity(tint, 0.08));
    EXPECT_EQ(card.iconTile()->symbolColor(), ui::withOpacity(ui::secondary(), 0.5));
    EXPECT_EQ(card.chevronColor(), ui::withOpacity(ui::secondary(), 0.2));

    // Enabled before the pointer leaves, so the last step covers the way back from a hovered,
    // enabled card.
    card.setEnabled(true);
    unhover(card);
    ASSERT_TRUE(test::waitFor([&] { return card.borderColor().rgba() == plainBorder.rgba(); }));
}

TEST_F(FeatureActionCardTest, ADestructiveTitleIsRedOnlyWhileEnabled) {
    FeatureActionCard card(QStringLiteral("删除"), QStringLiteral("说明"), QStringLiteral("display"), ui::red(),
                           std::nullopt, true, true);
    EXPECT_EQ(card.titleColor(), ui::red());
    card.setEnabled(false);
    // Disabled wins over destructive: the title gets the same secondary colour as that of an
    // ordinary disabled card.
    EXPECT_EQ(card.titleColor(), ui::secondary());
}

}  // namespace
