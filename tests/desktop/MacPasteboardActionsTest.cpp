#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/MacPasteboardActions.h"
#include "platform/SystemHotKeys.h"
#include "platform/UserDefaults.h"

#include "support/FocusedLineEdit.h"
#include "support/LumoErrorOf.h"
#include "support/ScopedEnvironment.h"
#include "XTestKeyboard.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

const QString permissionText = QStringLiteral("请在系统设置中允许 Tavrel 控制电脑，才能自动执行系统粘贴");

// A focused line edit in an active window, the target of the synthesized keys.
class MacPasteboardActionsTest : public testing::Test {
protected:
    void SetUp() override {
        openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
        ASSERT_TRUE(keyboard.isOpen());
        ASSERT_NO_FATAL_FAILURE(target.show(QRect(200, 200, 420, 80)));
    }

    // Pastes "held" while the user holds Super+Ctrl, the modifiers of the hot keys that
    // `coordinator` routes into `pressed`; the modifiers stay down.
    void pasteWithHotKeyModifiersHeld(GlobalShortcutCoordinator& coordinator, std::vector<GlobalShortcutAction>& pressed) {
        coordinator.bind([&pressed](GlobalShortcutAction a) { pressed.push_back(a); }, nullptr);
        coordinator.update(false, true);
        QGuiApplication::clipboard()->setText(QStringLiteral("held"));
        keyboard.press(XTestKeyboard::superL);
        keyboard.press(XTestKeyboard::controlL);
        MacPasteboardActions::pasteIntoFocusedApp();
        ASSERT_TRUE(test::waitFor([&] { return edit->text() == u"held"; })) << edit->text().toStdString();
    }

    XTestKeyboard keyboard;
    test::FocusedLineEdit target;
    QLineEdit* const edit = target.edit;
};

TEST_F(MacPasteboardActionsTest, PastesTheClipboardIntoTheFocusedLineEdit) {
    QGuiApplication::clipboard()->setText(QStringLiteral("来自手机的文字"));
    MacPasteboardActions::pasteIntoFocusedApp();
    EXPECT_TRUE(test::waitFor([&] { return edit->text() == QStringLiteral("来自手机的文字"); }))
        << edit->text().toStdString();
}

TEST_F(MacPasteboardActionsTest, PastesWhileTheHotKeyModifiersAreStillHeldWithoutTriggeringIt) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    keyboard.release(XTestKeyboard::controlL);
    keyboard.release(XTestKeyboard::superL);

    // Key events arrive in order: once this hot key is seen, an earlier one would have been.
    keyboard.chord({XTestKeyboard::superL, XTestKeyboard::controlL}, 'a');
    ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::capturePaste});
}

// The user may keep the hot key's modifiers down and tap another hot key with them: after the
// paste they count as held again, so the tap is that hot key, not its letter typed into the
// window.
TEST_F(MacPasteboardActionsTest, ModifiersStillHeldAfterThePasteMakeTheNextTapAHotKey) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    keyboard.press('a');
    keyboard.release('a');
    EXPECT_TRUE(test::waitFor([&] { return !pressed.empty(); })) << edit->text().toStdString();
    keyboard.release(XTestKeyboard::controlL);
    keyboard.release(XTestKeyboard::superL);
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::capturePaste});
    EXPECT_EQ(edit->text(), QStringLiteral("held"));
}

// Whatever this process holds, the chord it types never comes back to it as a hot key; the
// same chord typed by the user does.
TEST_F(MacPasteboardActionsTest, ThePastedChordIsNeverAHotKeyPressOfThisProcess) {
    struct Presses {
        int count = 0;
    } presses;
    const auto handler = [](platform::HotKeyId, void* data) {
        ++static_cast<Presses*>(data)->count;
        return true;
    };
    const auto handlerReference = platform::SystemHotKeys::installHandler(handler, &presses);
    const auto grab = platform::SystemHotKeys::registerHotKey(9, 0x1000, {platform::fourCharCode("TEST"), 1});
    ASSERT_TRUE(grab);
    MacPasteboardActions::pasteIntoFocusedApp();
    MacPasteboardActions::copyFromFocusedApp();
    MacPasteboardActions::pasteIntoFocusedApp();
    // Key events arrive in order: once the user's press is in, the pasted ones were before it.
    keyboard.chord({XTestKeyboard::controlL}, 'v');
    EXPECT_TRUE(test::waitFor([&] { return presses.count > 0; }));
    EXPECT_EQ(presses.count, 1);
    platform::SystemHotKeys::unregisterHotKey(*grab);
    platform::SystemHotKeys::removeHandler(handlerReference);
}

TEST_F(MacPasteboardActionsTest, CopiesTheSelectionOfTheFocusedLineEdit) {
    QGuiApplication::clipboard()->setText(QStringLiteral("旧内容"));
    edit->setText(QStringLiteral("选中的内容"));
    edit->selectAll();
    MacPasteboardActions::copyFromFocusedApp();
    EXPECT_TRUE(test::waitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("选中的内容"); }));
}

// The copy chord of the "push selection" hot key comes on the next turn, while the user may
// still hold the hot key down: its own key (the C of the default binding) or another one.
TEST_F(MacPasteboardActionsTest, CopiesFromAHotKeyThatIsStillHeldDown) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    coordinator.bind(
        [&](GlobalShortcutAction a) {
            pressed.push_back(a);
            MacPasteboardActions::copyFromFocusedApp();
        },
        nullptr);
    coordinator.update(false, true);
    for (const std::uint32_t key : {std::uint32_t('c'), std::uint32_t('q')}) {
        if (key == 'q') {
            ASSERT_TRUE(coordinator.update(GlobalShortcutAction::pushClipboard, {12, 0x1100, QStringLiteral("⌘ ⌃ Q")}));
        }
        pressed.clear();
        const QString selection = QStringLiteral("选中的内容 ") + QChar(key);
        QGuiApplication::clipboard()->setText(QStringLiteral("旧内容"));
        edit->setText(selection);
        edit->selectAll();

        keyboard.press(XTestKeyboard::superL);
        keyboard.press(XTestKeyboard::controlL);
        keyboard.press(key);
        ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); })) << char(key);
        EXPECT_TRUE(test::waitFor([&] { return QGuiApplication::clipboard()->text() == selection; })) << char(key);
        keyboard.release(key);
        keyboard.release(XTestKeyboard::controlL);
        keyboard.release(XTestKeyboard::superL);
        EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::pushClipboard}) << char(key);
    }
}

TEST(MacPasteboardActionsWithoutXTest, ADisplayWithoutXTestOrNoDisplayIsNotTrusted) {
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                         QStringLiteral("-extension"), QStringLiteral("XTEST"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("64x64x24")});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray number;
    ASSERT_TRUE(test::waitFor([&] {
        number += server.readAllStandardOutput();
        return number.contains('\n');
    }));
    {
        ScopedEnvironment display("DISPLAY", ':' + number.trimmed());
        EXPECT_EQ(test::lumoErrorOf(&MacPasteboardActions::pasteIntoFocusedApp), permissionText);
        EXPECT_EQ(test::lumoErrorOf(&MacPasteboardActions::copyFromFocusedApp), permissionText);
    }
    server.terminate();
    server.waitForFinished();
    {
        ScopedEnvironment display("DISPLAY", ":4999");
        EXPECT_EQ(test::lumoErrorOf(&MacPasteboardActions::pasteIntoFocusedApp), permissionText);
    }
    MacPasteboardActions::requestAccessibilityPermission();
}

}  // namespace
