/*
 * Checks that the shortcuts page shows what the coordinator holds: the key list, the recorder rows
 * and the message line must agree with its bindings after a recording, a refusal and a restore.
 * Each test makes its own coordinator, hands it to a page and then acts through the page's buttons
 * and key presses. The page also marks which of two routing rules applies, from the two connection
 * flags given to its constructor or its setters.
 */
#include "app/RecorderButton.h"
#include "app/ShortcutRecorderRow.h"
#include "app/ShortcutsGuideView.h"
#include "app/components/ShortcutBadgeView.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/ShortcutConfiguration.h"

#include "RecorderRows.h"
#include "support/WaitFor.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Bindings are stored outside the coordinator and outlive it, so they are set to the defaults
// before each test makes its coordinator and again afterwards.
class ShortcutsGuideViewTest : public testing::Test {
protected:
    void SetUp() override { ShortcutConfiguration::save(ShortcutConfiguration::defaults()); }
    void TearDown() override { ShortcutConfiguration::save(ShortcutConfiguration::defaults()); }

    // Joins the key caps of the action's list row with spaces, so the caps ⌘, ⌃ and V give "⌘ ⌃
    // V", the same form as a binding's display text. The row is looked up by the action's raw
    // value and must exist.
    static QString listKeys(const QWidget& page, GlobalShortcutAction action) {
        auto* row = page.findChild<QWidget*>(QStringLiteral("shortcutRow%1").arg(rawValue(action)));
        return row->findChild<ShortcutBadgeView*>()->keys().join(u' ');
    }
    static ShortcutRecorderRow* recorder(const QWidget& page, GlobalShortcutAction action) {
        return test::recorderRow(page, action);
    }
    static QLabel* label(const QWidget& page, const QString& name) { return page.findChild<QLabel*>(name); }
    // One click starts the recording, then the letter arrives with both modifiers held, so a
    // caller chooses only the letter. The page must have been shown, or it has no window handle to
    // send the key to.
    static void record(QWidget& page, GlobalShortcutAction action, Qt::Key key) {
        QTest::mouseClick(recorder(page, action)->findChild<RecorderButton*>(), Qt::LeftButton);
        QTest::keyClick(page.windowHandle(), key, Qt::MetaModifier | Qt::ControlModifier);
    }
};

TEST_F(ShortcutsGuideViewTest, MarksTheRuleThatRoutesHotKeysNow) {
    GlobalShortcutCoordinator coordinator;
    struct Case {
        bool companion, hdc, rule1, rule2;
    };
    // The companion flag wins: with both set only the first rule is marked, the HDC rule is marked
    // only when it is alone, and with neither set no rule is.
    const Case cases[] = {{true, true, true, false}, {true, false, true, false}, {false, true, false, true},
                          {false, false, false, false}};
    for (const Case& c : cases) {
        ShortcutsGuideView page(c.companion, c.hdc, &coordinator);
        // isVisible() is false for any child of a hidden page, so the page has to be shown before
        // the markers are read.
        page.show();
        EXPECT_EQ(label(page, QStringLiteral("companionRuleMarker"))->isVisible(), c.rule1);
        EXPECT_EQ(label(page, QStringLiteral("hdcRuleMarker"))->isVisible(), c.rule2);
        // The rule in force has a colour of its own; the other one falls back to the page's normal
        // text colour.
        EXPECT_EQ(label(page, QStringLiteral("companionRule"))->palette().color(QPalette::WindowText),
                  c.rule1 ? QColor(52, 168, 83) : page.palette().color(QPalette::WindowText));
        EXPECT_EQ(label(page, QStringLiteral("hdcRule"))->palette().color(QPalette::WindowText),
                  c.rule2 ? QColor(0, 122, 255) : page.palette().color(QPalette::WindowText));
        EXPECT_EQ(label(page, QStringLiteral("companionRuleMarker"))->text(), QStringLiteral("(当前正在生效)"));
    }
    ShortcutsGuideView page(false, false, &coordinator);
    page.show();
    // The setters must move the marker on a page that is already shown: HDC is marked first, then
    // gives way as soon as the companion connects.
    page.setHdcConnected(true);
    EXPECT_TRUE(label(page, QStringLiteral("hdcRuleMarker"))->isVisible());
    page.setCompanionConnected(true);
    EXPECT_FALSE(label(page, QStringLiteral("hdcRuleMarker"))->isVisible());
    EXPECT_TRUE(label(page, QStringLiteral("companionRuleMarker"))->isVisible());
}

TEST_F(ShortcutsGuideViewTest, RecordingTheOwnCombinationIsAcceptedWithTheActionTitle) {
    GlobalShortcutCoordinator coordinator;
    ShortcutsGuideView page(false, false, &coordinator);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(listKeys(page, GlobalShortcutAction::remotePaste), QStringLiteral("⌘ ⌃ V"));
    // V is already this action's own key. The conflict check must not count the action against
    // itself, so this is accepted and reported like any other recording.
    record(page, GlobalShortcutAction::remotePaste, Qt::Key_V);
    EXPECT_EQ(page.message(), QStringLiteral("已更新「远程粘贴手机剪贴板」快捷键为 ⌘ ⌃ V"));
    EXPECT_EQ(label(page, QStringLiteral("shortcutMessage"))->text(), page.message());
    EXPECT_TRUE(label(page, QStringLiteral("shortcutMessage"))->isVisible());
}

TEST_F(ShortcutsGuideViewTest, ARebindingRedrawsTheListAndTheRecorder) {
    GlobalShortcutCoordinator coordinator;
    ShortcutsGuideView page(false, false, &coordinator);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    record(page, GlobalShortcutAction::pushCurrentClipboard, Qt::Key_J);
    // One recording has to reach four places: the coordinator, the list row, the recorder's button
    // and the message.
    EXPECT_EQ(coordinator.bindings().at(GlobalShortcutAction::pushCurrentClipboard).display, QStringLiteral("⌘ ⌃ J"));
    EXPECT_EQ(listKeys(page, GlobalShortcutAction::pushCurrentClipboard), QStringLiteral("⌘ ⌃ J"));
    EXPECT_EQ(recorder(page, GlobalShortcutAction::pushCurrentClipboard)->findChild<RecorderButton*>()->accessibleName(),
              QStringLiteral("推送 Mac 剪贴板到手机：⌘ ⌃ J"));
    EXPECT_EQ(page.message(), QStringLiteral("已更新「推送 Mac 剪贴板到手机」快捷键为 ⌘ ⌃ J"));

    // Another action's combination: refused, nothing on the page changes but the row's hint.
    record(page, GlobalShortcutAction::remotePaste, Qt::Key_A);
    // The message still tells of the last recording that succeeded; a refusal neither replaces nor
    // clears it.
    EXPECT_EQ(page.message(), QStringLiteral("已更新「推送 Mac 剪贴板到手机」快捷键为 ⌘ ⌃ J"));
    EXPECT_EQ(listKeys(page, GlobalShortcutAction::remotePaste), QStringLiteral("⌘ ⌃ V"));
    EXPECT_EQ(recorder(page, GlobalShortcutAction::remotePaste)->feedbackMessage(), QStringLiteral("与其他快捷键冲突"));

    page.findChild<QPushButton*>(QStringLiteral("restoreDefaultsButton"))->click();
    // The action goes back from J to its default K, in the list as well as in the coordinator's
    // report.
    EXPECT_EQ(listKeys(page, GlobalShortcutAction::pushCurrentClipboard), QStringLiteral("⌘ ⌃ K"));
    EXPECT_EQ(page.message(), QStringLiteral("已恢复默认快捷键 (⌘⌃V, ⌘⌃A, ⌘⌃C, ⌘⌃K)"));
    // Restoring defaults that are already in force still says so.
    page.findChild<QPushButton*>(QStringLiteral("restoreDefaultsButton"))->click();
    EXPECT_EQ(page.message(), QStringLiteral("已恢复默认快捷键 (⌘⌃V, ⌘⌃A, ⌘⌃C, ⌘⌃K)"));
}

// A key that records nothing goes on to the page; after a click on the restore button it must not
// restore the defaults over the bindings recorded since.
TEST_F(ShortcutsGuideViewTest, AKeyThatRecordsNothingLeavesTheRestoreButtonAlone) {
    GlobalShortcutCoordinator coordinator;
    ShortcutsGuideView page(false, false, &coordinator);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    // A real mouse click, not click(), so that the button can take the keyboard focus as it would
    // for a user. Space on a focused QPushButton presses it.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("restoreDefaultsButton")), Qt::LeftButton);
    ASSERT_EQ(page.message(), QStringLiteral("已恢复默认快捷键 (⌘⌃V, ⌘⌃A, ⌘⌃C, ⌘⌃K)"));
    // Gives the bindings something to lose: if a later Space pressed the restore button, J would
    // turn back into K.
    record(page, GlobalShortcutAction::pushCurrentClipboard, Qt::Key_J);
    ASSERT_EQ(coordinator.bindings().at(GlobalShortcutAction::pushCurrentClipboard).display, QStringLiteral("⌘ ⌃ J"));

    QTest::mouseClick(recorder(page, GlobalShortcutAction::remotePaste)->findChild<RecorderButton*>(), Qt::LeftButton);
    // Space is tried alone and with Control; neither may be recorded, and neither may press the
    // button.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)})
        QTest::keyClick(page.windowHandle(), Qt::Key_Space, modifiers);
    EXPECT_TRUE(recorder(page, GlobalShortcutAction::remotePaste)->isRecording());
    EXPECT_EQ(recorder(page, GlobalShortcutAction::remotePaste)->feedbackMessage(), QStringLiteral("请包含 ⌘ 或 ⌃ 等修饰键"));
    EXPECT_EQ(coordinator.bindings().at(GlobalShortcutAction::pushCurrentClipboard).display, QStringLiteral("⌘ ⌃ J"));
    // A restore would also have replaced this message, so it is a second witness that the button
    // stayed untouched.
    EXPECT_EQ(page.message(), QStringLiteral("已更新「推送 Mac 剪贴板到手机」快捷键为 ⌘ ⌃ J"));
}

TEST_F(ShortcutsGuideViewTest, ComingBackToThePageStartsWithoutAMessage) {
    GlobalShortcutCoordinator coordinator;
    ShortcutsGuideView page(false, false, &coordinator);
    page.show();
    page.findChild<QPushButton*>(QStringLiteral("restoreDefaultsButton"))->click();
    ASSERT_FALSE(page.message().isEmpty());
    page.hide();
    // Showing the page again is what counts as coming back; the message of the earlier visit must
    // be gone from both the state and the label.
    page.show();
    EXPECT_TRUE(page.message().isEmpty());
    EXPECT_FALSE(label(page, QStringLiteral("shortcutMessage"))->isVisible());
}

TEST_F(ShortcutsGuideViewTest, TheCoordinatorPublishesItsBindingsAsAProperty) {
    GlobalShortcutCoordinator coordinator;
    const int index = coordinator.metaObject()->indexOfProperty("bindings");
    // indexOfProperty() gives -1 for an unknown name, and the property must not be fetched with
    // that.
    ASSERT_GE(index, 0);
    const QMetaProperty property = coordinator.metaObject()->property(index);
    EXPECT_TRUE(property.hasNotifySignal());
    EXPECT_EQ(property.notifySignal().name(), QByteArray("bindingsChanged"));
    QSignalSpy changed(&coordinator, &GlobalShortcutCoordinator::bindingsChanged);
    // The defaults are already in force here, yet a reset must still emit the signal, exactly
    // once.
    coordinator.reset();
    EXPECT_EQ(changed.size(), 1);
    // value() returns a default-constructed map when the stored type does not fit, so this also
    // checks that the property carries ShortcutBindings.
    EXPECT_EQ(coordinator.property("bindings").value<ShortcutBindings>(), ShortcutConfiguration::defaults());
}

}  // namespace
