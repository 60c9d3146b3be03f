/*
 * Checks how the footer turns a status text and a busy flag into an icon or a spinner, and how its
 * copy button behaves. The choice of symbol is tested both through the static stateSymbol() and on
 * a built footer. A copy puts the unaltered status on the clipboard and starts a notice that ends
 * by itself, while the label shows the same text on one line, shortened if need be.
 */
#include "app/components/ActivitySpinner.h"
#include "app/components/ElidedLabel.h"
#include "app/components/Labels.h"
#include "app/components/PillButton.h"
#include "app/components/StatusFooterView.h"

#include "support/WaitFor.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

const QString warning = QStringLiteral("exclamationmark.triangle.fill");
const QString check = QStringLiteral("checkmark.circle.fill");
const QString info = QStringLiteral("info.circle");

TEST(StatusFooterView, TheFirstMatchingRuleChoosesTheIcon) {
    struct Case {
        QString status;
        bool busy;
        QString symbol;  // empty: the spinner
    };
    // Busy comes before any text, so a failure message with the flag set still gets the spinner. A
    // text that names both a failure and a success gets the warning, and one that matches no rule,
    // such as the English "FAILED", gets the info icon.
    const Case cases[] = {
        {QStringLiteral("操作失败：超时"), true, {}},
        {QStringLiteral("截图失败，但上传成功"), false, warning},
        {QStringLiteral("发生错误"), false, warning},
        {QStringLiteral("已错误"), false, warning},
        {QStringLiteral("手机剪贴板已复制并粘贴到 Mac"), false, check},
        {QStringLiteral("连接成功"), false, check},
        {QStringLiteral("请选择设备"), false, info},
        {QString(), false, info},
        {QStringLiteral("FAILED"), false, info},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusFooterView::stateSymbol(c.status, c.busy), c.symbol) << c.status.toStdString();
        StatusFooterView footer(c.status, c.busy);
        footer.show();
        auto* spinner = footer.findChild<ui::ActivitySpinner*>(QStringLiteral("statusSpinner"));
        auto* icon = footer.findChild<QLabel*>(QStringLiteral("statusIcon"));
        EXPECT_EQ(spinner->isVisible(), c.busy);
        EXPECT_EQ(icon->isVisible(), !c.busy);
        // While busy the icon is hidden, so its symbol is not compared.
        if (!c.busy) {
            EXPECT_EQ(ui::symbolOf(icon), c.symbol);
        }
        EXPECT_EQ(footer.findChild<ui::ElidedLabel*>(QStringLiteral("statusText"))->fullText(), c.status);
    }
}

TEST(StatusFooterView, FollowsNewStatusAndBusyValues) {
    StatusFooterView footer(QStringLiteral("请选择设备"), false);
    footer.show();
    auto* icon = footer.findChild<QLabel*>(QStringLiteral("statusIcon"));
    footer.setStatus(QStringLiteral("操作失败：请先连接并选择设备"));
    EXPECT_EQ(ui::symbolOf(icon), warning);
    // The failure text is still set, but the spinner takes the icon's place.
    footer.setBusy(true);
    EXPECT_TRUE(footer.findChild<ui::ActivitySpinner*>(QStringLiteral("statusSpinner"))->isVisible());
    EXPECT_FALSE(icon->isVisible());
}

TEST(StatusFooterView, CopyPutsTheStatusOnTheClipboardWithANotice) {
    StatusFooterView footer(QStringLiteral("已发送 a.txt"), false);
    footer.show();
    auto* copy = footer.findChild<ui::PillButton*>(QStringLiteral("copyStatusButton"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("复制状态"));
    EXPECT_EQ(copy->symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("将当前状态信息复制到剪贴板"));
    // Known content first, so the text found afterwards can only come from the click.
    QApplication::clipboard()->setText(QStringLiteral("旧内容"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("已发送 a.txt"));
    EXPECT_EQ(copy->text(), QStringLiteral("已复制"));
    EXPECT_EQ(copy->symbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("已复制"));
    // The copied mark as drawn is a check: the symbol's top-left and bottom-right corners show
    // the button's background, its stroke the text colour.
    const QImage face = copy->grab().toImage();
    const qreal ratio = face.devicePixelRatio();
    // Top of the 11-pixel symbol, centred in the height between margins of 3. For a button 24
    // high: 3 + (24 - 6 - 11) / 2 = 3 + 3 = 6.
    const int symbolTop = 3 + (copy->height() - 6 - 11) / 2;
    const QColor background = face.pixelColor(QPoint(2, 1) * ratio);
    // Takes fractions of the symbol's box, which starts 6 pixels from the left, and scales to
    // device pixels because the grabbed image has the screen's resolution. With a top of 6, (0.4,
    // 0.77) falls on logical pixel (10, 14).
    const auto at = [&](qreal x, qreal y) { return face.pixelColor(QPointF(6 + x * 11, symbolTop + y * 11).toPoint() * ratio); };
    EXPECT_EQ(at(0.1, 0.1), background);
    EXPECT_EQ(at(0.9, 0.9), background);
    EXPECT_NE(at(0.4, 0.77), background);
    ASSERT_TRUE(test::waitFor([&] { return !footer.copiedNotice(); }, 3s));
    EXPECT_EQ(copy->text(), QStringLiteral("复制状态"));

    // An empty status is copied too: the click replaces the earlier text instead of leaving it
    // there.
    footer.setStatus(QString());
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

// hdc's output often ends in a line break: the footer draws none of them at the end, and the
// copy button still copies the status exactly. The copied mark is a check.
TEST(StatusFooterView, TrailingLineBreaksAreNotDrawnButCopied) {
    for (const QString& status : {QStringLiteral("已发送 a.txt\n"), QStringLiteral("已发送 a.txt\r\n\n"),
                                  QStringLiteral("已发送 a.txt\u2028")}) {
        StatusFooterView footer(status, false);
        // Wide enough that the short text is not elided, so text() can be compared with the whole
        // status.
        footer.resize(600, footer.sizeHint().height());
        footer.show();
        auto* text = footer.findChild<ui::ElidedLabel*>(QStringLiteral("statusText"));
        EXPECT_EQ(text->text(), QStringLiteral("已发送 a.txt")) << status.toStdString();
        footer.findChild<ui::PillButton*>(QStringLiteral("copyStatusButton"))->click();
        EXPECT_EQ(QApplication::clipboard()->text(), status);
    }
    StatusFooterView footer(QStringLiteral("第一行\n第二行\n"), false);
    footer.resize(600, footer.sizeHint().height());
    // A break between two lines becomes a single space; only the one at the end is dropped.
    EXPECT_EQ(footer.findChild<ui::ElidedLabel*>(QStringLiteral("statusText"))->text(), QStringLiteral("第一行 第二行"));
}

TEST(StatusFooterView, ASecondClickDoesNotProlongTheNotice) {
    // Passed to the footer as the length of its notice, so that both clicks and the reset fit into
    // a short test.
    constexpr auto notice = 600ms;
    StatusFooterView footer(QStringLiteral("状态"), false, nullptr, notice);
    footer.show();
    auto* copy = footer.findChild<ui::PillButton*>(QStringLiteral("copyStatusButton"));
    QElapsedTimer clock;
    clock.start();
    copy->click();
    // The second click has to land while the notice is still up: 400 ms lies well before the first
    // reset at 600 ms.
    ASSERT_TRUE(test::waitFor([&] { return clock.elapsed() >= 400; }));
    copy->click();
    EXPECT_TRUE(footer.copiedNotice());
    ASSERT_TRUE(test::waitFor([&] { return !footer.copiedNotice(); }, 3s));
    // The first click's reset ends it; the second one's would fall at 1000 ms.
    EXPECT_LT(clock.elapsed(), 950);
    // Nor may the second click end the notice early; 590 leaves a little room for a timer that
    // fires just before 600 ms.
    EXPECT_GE(clock.elapsed(), 590);
}

TEST(StatusFooterView, AVeryLongStatusStaysOnOneLineInsideTheFooter) {
    StatusFooterView footer(QString(10000, u'长') + QStringLiteral("\n第二行"), false);
    footer.resize(600, footer.sizeHint().height());
    footer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&footer));
    auto* text = footer.findChild<ui::ElidedLabel*>(QStringLiteral("statusText"));
    auto* copy = footer.findChild<ui::PillButton*>(QStringLiteral("copyStatusButton"));
    // The text must not dictate the width: 10000 characters may not keep a window from being made
    // narrow.
    EXPECT_LE(footer.minimumSizeHint().width(), 300);
    // The label ends before the button begins, so the long text neither covers the button nor
    // pushes it out of the footer.
    EXPECT_LE(text->geometry().right(), copy->geometry().left());
    EXPECT_LE(copy->geometry().right(), footer.width());
    EXPECT_FALSE(text->text().contains(u'\n'));
    // The ellipsis shows that the text was cut to the room it had, not merely clipped at the edge.
    EXPECT_TRUE(text->text().endsWith(u'…'));
}

}  // namespace
