#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/MacPasteboardActions.h"
#include "platform/SystemHotKeys.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Connection.h"

#include "support/FocusedLineEdit.h"
#include "support/LumoErrorOf.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitFor.h"
#include "HelperProgram.h"
#include "KeyPressCounter.h"
#include "PrivateDisplay.h"
#include "UserKeyboard.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <thread>

using namespace tavrel;

namespace {

const QString permissionText = QStringLiteral("请在系统设置中允许 Tavrel 控制电脑，才能自动执行系统粘贴");
const QString keyboardTakenText = QStringLiteral("键盘正被其他程序占用，无法发送 Mac 快捷键");

// A focused line edit in an active window, the target of the synthesized keys.
class MacPasteboardActionsTest : public testing::Test {
protected:
    explicit MacPasteboardActionsTest(KeySource source = KeySource::ownKeyboard) : keyboard(source) {}

    void SetUp() override {
        openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
        ASSERT_TRUE(keyboard.isOpen());
        ASSERT_NO_FATAL_FAILURE(target.show(QRect(200, 200, 420, 80)));
    }

    // Grabs the hot keys, whose presses `coordinator` then routes into `pressed`.
    static void routeHotKeys(GlobalShortcutCoordinator& coordinator, std::vector<GlobalShortcutAction>& pressed) {
        coordinator.bind([&pressed](GlobalShortcutAction a) { pressed.push_back(a); }, nullptr);
        coordinator.update(false, true);
    }

    // Pastes "held" while the user holds Super+Ctrl, the modifiers of the hot keys that
    // `coordinator` routes into `pressed`; the modifiers stay down.
    void pasteWithHotKeyModifiersHeld(GlobalShortcutCoordinator& coordinator, std::vector<GlobalShortcutAction>& pressed) {
        routeHotKeys(coordinator, pressed);
        QGuiApplication::clipboard()->setText(QStringLiteral("held"));
        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        MacPasteboardActions::pasteIntoFocusedApp();
        ASSERT_TRUE(test::waitFor([&] { return edit->text() == u"held"; })) << edit->text().toStdString();
    }

    // Pastes `text` and waits until the line edit holds exactly it, no letter of the chord
    // typed instead.
    bool pastes(const QString& text) {
        edit->clear();
        QGuiApplication::clipboard()->setText(text);
        MacPasteboardActions::pasteIntoFocusedApp();
        return test::waitFor([&] { return edit->text() == text; });
    }

    // Once the user has let go of everything: nothing stays down on either keyboard, and a paste
    // with no key held pastes, and a key typed next arrives as itself.
    void expectNothingLeftHeld() {
        EXPECT_TRUE(test::waitFor([&] { return keyboard.nothingHeld(); })) << keyboard.heldKeys();
        EXPECT_TRUE(pastes(QStringLiteral("再次粘贴"))) << edit->text().toStdString();
        keyboard.press(XK_1);
        keyboard.release(XK_1);
        EXPECT_TRUE(test::waitFor([&] { return edit->text() == u"再次粘贴1"; })) << edit->text().toStdString();
    }

    UserKeyboard keyboard;
    test::FocusedLineEdit target;
    QLineEdit* const edit = target.edit;
};

// The same with the user's keys from each source.
class MacPasteboardActionsSourceTest : public MacPasteboardActionsTest,
                                       public testing::WithParamInterface<KeySource> {
protected:
    MacPasteboardActionsSourceTest() : MacPasteboardActionsTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(EverySource, MacPasteboardActionsSourceTest,
                         testing::Values(KeySource::ownKeyboard, KeySource::xtest),
                         [](const testing::TestParamInfo<KeySource>& info) { return nameOf(info.param); });

TEST_F(MacPasteboardActionsTest, PastesTheClipboardIntoTheFocusedLineEdit) {
    QGuiApplication::clipboard()->setText(QStringLiteral("来自手机的文字"));
    MacPasteboardActions::pasteIntoFocusedApp();
    EXPECT_TRUE(test::waitFor([&] { return edit->text() == QStringLiteral("来自手机的文字"); }))
        << edit->text().toStdString();
}

TEST_P(MacPasteboardActionsSourceTest, PastesWhileTheHotKeyModifiersAreStillHeldWithoutTriggeringIt) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);

    // Key events arrive in order: once this hot key is seen, an earlier one would have been.
    keyboard.chord({UserKeyboard::superL, UserKeyboard::controlL}, 'a');
    ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::capturePaste});
}

// The user may keep the hot key's modifiers down and tap another hot key with them: after the
// paste they count as held again, so the tap is that hot key, not its letter typed into the
// window.
TEST_P(MacPasteboardActionsSourceTest, ModifiersStillHeldAfterThePasteMakeTheNextTapAHotKey) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    keyboard.press('a');
    keyboard.release('a');
    EXPECT_TRUE(test::waitFor([&] { return !pressed.empty(); })) << edit->text().toStdString();
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::capturePaste});
    EXPECT_EQ(edit->text(), QStringLiteral("held"));
}

// Whatever modifiers the user holds while the chord goes out, it pastes, and once they let go
// nothing the program typed stays down.
TEST_P(MacPasteboardActionsSourceTest, PastesWhateverIsHeldAndLeavesNothingHeldOnceTheUserLetsGo) {
    const unsigned spare = keyboard.spareKeycode();
    ASSERT_NE(spare, 0u);
    const struct {
        const char* name;
        std::vector<std::uint32_t> held;
        std::vector<std::uint32_t> locks;
        std::function<void()> whileHeld;
    } cases[] = {
        {"the hot key's Super and Control", {UserKeyboard::superL, UserKeyboard::controlL}, {}, {}},
        {"Shift as well", {UserKeyboard::superL, UserKeyboard::controlL, UserKeyboard::shiftL}, {}, {}},
        {"Alt as well", {UserKeyboard::superL, UserKeyboard::controlL, UserKeyboard::altL}, {}, {}},
        {"Shift alone", {UserKeyboard::shiftL}, {}, {}},
        {"nothing", {}, {}, {}},
        {"Num Lock and Caps Lock on", {UserKeyboard::superL, UserKeyboard::controlL},
         {UserKeyboard::numLock, UserKeyboard::capsLock}, {}},
        {"a keyboard mapping change while held", {UserKeyboard::superL, UserKeyboard::controlL}, {},
         [&] { keyboard.setKeysyms(spare, {XK_F20}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto lock : c.locks) keyboard.setLock(lock, true);
        for (const auto key : c.held) keyboard.press(key);
        EXPECT_TRUE(pastes(QStringLiteral("按住时粘贴"))) << edit->text().toStdString();
        if (c.whileHeld) c.whileHeld();
        for (auto key = c.held.rbegin(); key != c.held.rend(); ++key) keyboard.release(*key);
        expectNothingLeftHeld();
        for (const auto lock : c.locks) keyboard.setLock(lock, false);
    }
}

// Whichever of the held modifiers the user lets go first after a paste, the other stays in force
// until they let go of it too: Control let go and taken again makes Super + Control + K the hot
// key, and Super let go leaves Control + V the user's own paste.
TEST_P(MacPasteboardActionsSourceTest, AModifierLetGoAfterThePasteLeavesTheOtherInForce) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    routeHotKeys(coordinator, pressed);
    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    ASSERT_TRUE(pastes(QStringLiteral("粘贴"))) << edit->text().toStdString();
    keyboard.release(UserKeyboard::controlL);
    keyboard.press(UserKeyboard::controlL);
    keyboard.chord({}, 'k');
    EXPECT_TRUE(test::waitFor([&] { return !pressed.empty(); })) << keyboard.heldKeys();
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::pushCurrentClipboard});
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    expectNothingLeftHeld();

    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    ASSERT_TRUE(pastes(QStringLiteral("粘贴"))) << edit->text().toStdString();
    keyboard.release(UserKeyboard::superL);
    EXPECT_TRUE(test::waitFor([&] { return keyboard.heldCoreModifiers() == UserKeyboard::controlMask; }))
        << keyboard.heldKeys();
    keyboard.chord({}, 'v');
    EXPECT_TRUE(test::waitFor([&] { return edit->text() == u"粘贴粘贴"; })) << edit->text().toStdString();
    keyboard.release(UserKeyboard::controlL);
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::pushCurrentClipboard});
    expectNothingLeftHeld();
}

// Keys from both sources at once: Super held on the user's keyboard, Control and V sent through
// XTest by a program that types for them. Each tap is a paste, and what is let go is let go.
TEST_F(MacPasteboardActionsTest, ModifiersHeldOnBothSourcesAtOnceStayUntilEachIsLetGo) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    coordinator.bind(
        [&](GlobalShortcutAction a) {
            pressed.push_back(a);
            MacPasteboardActions::pasteIntoFocusedApp();
        },
        nullptr);
    coordinator.update(false, true);
    UserKeyboard remote(KeySource::xtest);
    QGuiApplication::clipboard()->setText(QStringLiteral("粘"));
    keyboard.press(UserKeyboard::superL);
    remote.press(UserKeyboard::controlL);
    remote.chord({}, 'v');
    EXPECT_TRUE(test::waitFor([&] { return edit->text() == u"粘"; })) << edit->text().toStdString();
    remote.chord({}, 'v');
    EXPECT_TRUE(test::waitFor([&] { return edit->text() == u"粘粘"; })) << edit->text().toStdString();
    remote.release(UserKeyboard::controlL);
    EXPECT_TRUE(test::waitFor([&] { return keyboard.heldCoreModifiers() == UserKeyboard::superMask; }))
        << keyboard.heldKeys();
    keyboard.release(UserKeyboard::superL);
    EXPECT_EQ(pressed, std::vector(2, GlobalShortcutAction::remotePaste));
    expectNothingLeftHeld();
}

// Keyboards that come and go while the user holds the modifiers after a paste: a new master
// keyboard (with its own XTest keyboard) changes nothing of what the user holds, and a keyboard
// of the user's that leaves the core keyboard takes its keys with it.
TEST_P(MacPasteboardActionsSourceTest, KeyboardsComingAndGoingWhileTheModifiersAreHeld) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    UserKeyboard devices;
    ASSERT_TRUE(devices.addMaster());
    keyboard.chord({}, 'k');
    EXPECT_TRUE(test::waitFor([&] { return pressed.size() == 1; })) << keyboard.heldKeys();
    devices.removeMaster();
    keyboard.chord({}, 'k');
    EXPECT_TRUE(test::waitFor([&] { return pressed.size() == 2; })) << keyboard.heldKeys();
    if (GetParam() == KeySource::ownKeyboard) {
        ASSERT_TRUE(keyboard.floatKeyboard());
        EXPECT_TRUE(test::waitFor([&] { return keyboard.heldCoreModifiers() == 0; })) << keyboard.heldKeys();
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
        keyboard.attachKeyboard();
    } else {
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
    }
    EXPECT_EQ(pressed, std::vector(2, GlobalShortcutAction::pushCurrentClipboard));
    expectNothingLeftHeld();
}

// The user may let go at any moment while the chord goes out: before it, between its keys, or
// just after it while the program gives the user's modifiers back.
TEST_P(MacPasteboardActionsSourceTest, LettingGoWhileTheChordGoesOutStillPastesAndLeavesNothingHeld) {
    UserKeyboard hand(GetParam());
    ASSERT_TRUE(hand.isOpen());
    for (int delay = 0; delay <= 3000; delay += 150) {
        SCOPED_TRACE(std::to_string(delay) + " µs");
        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        std::atomic<bool> started = false;
        std::thread letGo([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            hand.release(UserKeyboard::controlL);
            hand.release(UserKeyboard::superL);
        });
        edit->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("松开时粘贴"));
        started = true;
        MacPasteboardActions::pasteIntoFocusedApp();
        letGo.join();
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
        EXPECT_TRUE(test::waitFor([&] { return edit->text() == u"松开时粘贴"; })) << edit->text().toStdString();
        expectNothingLeftHeld();
    }
}

// A hot key held past the keyboard's auto-repeat grabs the keyboard for this process again at
// each repeat, until the event loop reads the press: a paste that goes out while the loop is
// busy must not take that grab for another program's, nor type into it.
TEST_P(MacPasteboardActionsSourceTest, APasteWhileTheHeldHotKeyRepeatsLands) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    routeHotKeys(coordinator, pressed);
    keyboard.setAutoRepeat(50, 10);
    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    keyboard.press(XK_v);
    ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); }));
    // The event loop stays away longer than the repeats take, as while it handles other work.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pastes(QStringLiteral("重复时粘贴"))) << edit->text().toStdString();
    keyboard.release(XK_v);
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::remotePaste});
    expectNothingLeftHeld();
}

// A program that types for the user passes on the auto-repeat of the held hot key as further
// presses of V with no release in between. The paste lets V go on the core keyboard, so each of
// them comes to the display as a new press of V while the modifiers stay on for the user: they
// are still the one press, and it pastes once.
TEST_P(MacPasteboardActionsSourceTest, AHotKeyPressedAgainWhileStillDownPastesOnce) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    coordinator.bind(
        [&](GlobalShortcutAction a) {
            pressed.push_back(a);
            if (a == GlobalShortcutAction::remotePaste) MacPasteboardActions::pasteIntoFocusedApp();
        },
        nullptr);
    coordinator.update(false, true);
    QGuiApplication::clipboard()->setText(QStringLiteral("一次"));
    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    keyboard.press(XK_v);
    ASSERT_TRUE(test::waitFor([&] { return edit->text() == u"一次"; })) << edit->text().toStdString();
    // Each press once this process has read the one before and done what it asked.
    const KeyPressCounter counter(keyboard.keycode(XK_v));
    for (int repeat = 1; repeat <= 4; ++repeat) {
        keyboard.press(XK_v);
        ASSERT_TRUE(counter.waitForPresses(repeat));
        EXPECT_TRUE(test::waitForPostedCalls());
    }
    keyboard.release(XK_v);
    keyboard.chord({}, 'k');  // handled last: every press before it has been
    EXPECT_TRUE(test::waitFor([&] { return pressed.size() >= 2; })) << edit->text().toStdString();
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_EQ(pressed, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushCurrentClipboard}));
    EXPECT_EQ(edit->text(), u"一次");
    expectNothingLeftHeld();
}

// After a paste the user may let go of the hot key's modifiers and take them again at once,
// while the program is still catching up with the release, and tap the hot key's letter: it is
// the hot key, whenever the program looks.
TEST_P(MacPasteboardActionsSourceTest, ModifiersLetGoAndTakenAgainAtOnceStillMakeTheHotKey) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    routeHotKeys(coordinator, pressed);
    UserKeyboard hand(GetParam());
    ASSERT_TRUE(hand.isOpen());
    for (int gap = 0; gap <= 10000; gap += 250) {
        SCOPED_TRACE(std::to_string(gap) + " µs");
        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        EXPECT_TRUE(pastes(QStringLiteral("粘贴"))) << edit->text().toStdString();
        pressed.clear();
        std::atomic<bool> tapped = false;
        std::thread again([&] {
            hand.release(UserKeyboard::controlL);
            hand.release(UserKeyboard::superL);
            std::this_thread::sleep_for(std::chrono::microseconds(gap));
            hand.press(UserKeyboard::superL);
            hand.press(UserKeyboard::controlL);
            std::this_thread::sleep_for(std::chrono::microseconds(gap));
            hand.press(XK_v);
            hand.release(XK_v);
            tapped = true;
        });
        EXPECT_TRUE(test::waitFor([&] { return tapped && !pressed.empty(); })) << edit->text().toStdString();
        again.join();
        EXPECT_EQ(edit->text(), u"粘贴");
        hand.release(UserKeyboard::controlL);
        hand.release(UserKeyboard::superL);
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
        expectNothingLeftHeld();
    }
}

// The repeats of the held hot key may come at any moment while a paste goes out, also while the
// chord lets go of V and types its own: each stays a repeat of the one press, which no hot key
// takes again, and once the user lets go nothing is held. (A repeat that the display takes while
// the chord goes out reaches the window without the user's modifiers, as any key typed then
// would.)
TEST_P(MacPasteboardActionsSourceTest, RepeatsWhileThePasteGoesOutAreNoPresses) {
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    routeHotKeys(coordinator, pressed);
    UserKeyboard hand(GetParam());
    ASSERT_TRUE(hand.isOpen());
    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    hand.press(XK_v);
    ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("重复"));
    for (int delay = 0; delay <= 3000; delay += 150) {
        SCOPED_TRACE(std::to_string(delay) + " µs");
        std::atomic<bool> started = false;
        std::thread repeat([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            hand.press(XK_v);
        });
        started = true;
        MacPasteboardActions::pasteIntoFocusedApp();
        repeat.join();
    }
    hand.release(XK_v);
    keyboard.chord({}, 'k');  // handled last: every press before it has been
    EXPECT_TRUE(test::waitFor([&] { return pressed.size() >= 2; })) << keyboard.heldKeys();
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_EQ(pressed, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushCurrentClipboard}));
    expectNothingLeftHeld();
}

// The program may run on a display that DISPLAY does not name (`-display`, here with DISPLAY
// naming another server): the chord goes to the display of its windows, and so do the modifiers
// that it keeps on for the user and lets go once the user does.
TEST_P(MacPasteboardActionsSourceTest, TheChordGoesToTheDisplayOfTheWindowsWhicheverDisplayIsNamed) {
    PrivateDisplay elsewhere({64, 64});
    ASSERT_FALSE(elsewhere.name().isEmpty()) << "the other X server";
    const ScopedEnvironment named("DISPLAY", elsewhere.name());
    GlobalShortcutCoordinator coordinator;
    std::vector<GlobalShortcutAction> pressed;
    ASSERT_NO_FATAL_FAILURE(pasteWithHotKeyModifiersHeld(coordinator, pressed));
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_TRUE(pressed.empty());
    expectNothingLeftHeld();
}

// A program that holds the whole keyboard (an open menu) would get the chord instead of the
// focused window: nothing is typed, and the caller learns why.
TEST_F(MacPasteboardActionsTest, AKeyboardHeldByAnotherProgramGetsNoChordAndTheCallSaysSo) {
    UserKeyboard other;
    edit->setText(QStringLiteral("原来的文字"));
    edit->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板"));
    keyboard.press(UserKeyboard::superL);
    keyboard.press(UserKeyboard::controlL);
    ASSERT_TRUE(test::waitFor([&] { return other.grabKeyboard(); }));
    EXPECT_EQ(test::lumoErrorOf(&MacPasteboardActions::pasteIntoFocusedApp), keyboardTakenText);
    EXPECT_EQ(test::lumoErrorOf(&MacPasteboardActions::copyFromFocusedApp), keyboardTakenText);
    other.ungrabKeyboard();
    keyboard.release(UserKeyboard::controlL);
    keyboard.release(UserKeyboard::superL);
    EXPECT_TRUE(test::waitForPostedCalls());
    EXPECT_EQ(edit->text(), u"原来的文字");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"剪贴板");
    expectNothingLeftHeld();
}

// Whatever this process holds, the chord it types never comes back to it as a hot key; the
// same chord typed by the user does, also when it follows the typing within the millisecond that
// the display's clock tells apart. Each round gives the two one more chance to share a time.
TEST_P(MacPasteboardActionsSourceTest, ThePastedChordIsNeverAHotKeyPressOfThisProcess) {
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
    xcb_connection_t* gui = platform::x11::guiConnection();
    for (int round = 1; round <= 20; ++round) {
        MacPasteboardActions::pasteIntoFocusedApp();
        MacPasteboardActions::copyFromFocusedApp();
        MacPasteboardActions::pasteIntoFocusedApp();
        // The user types once the typing is over, as a person would: a press that the server
        // takes before this process has told itself the typing ended counts as the typing's.
        std::free(xcb_get_input_focus_reply(gui, xcb_get_input_focus(gui), nullptr));
        // Key events arrive in order: once the user's press is in, the pasted ones were before it.
        keyboard.chord({UserKeyboard::controlL}, 'v');
        if (!test::waitFor([&] { return presses.count >= round; })) break;
    }
    EXPECT_TRUE(test::waitForPostedCalls());
    EXPECT_EQ(presses.count, 20);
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
TEST_P(MacPasteboardActionsSourceTest, CopiesFromAHotKeyThatIsStillHeldDown) {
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

        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        keyboard.press(key);
        ASSERT_TRUE(test::waitFor([&] { return !pressed.empty(); })) << char(key);
        EXPECT_TRUE(test::waitFor([&] { return QGuiApplication::clipboard()->text() == selection; })) << char(key);
        keyboard.release(key);
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
        EXPECT_EQ(pressed, std::vector{GlobalShortcutAction::pushClipboard}) << char(key);
        expectNothingLeftHeld();
    }
}

// The chords go to the display that the application runs on, whatever DISPLAY names: on one
// without XTest, or on none (while DISPLAY names one with XTest), the process is not trusted.
TEST(MacPasteboardActionsWithoutXTest, ADisplayWithoutXTestOrNoDisplayIsNotTrusted) {
    PrivateDisplay withoutXTest({64, 64}, {QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_FALSE(withoutXTest.name().isEmpty()) << "the server without XTest";
    const QString refused = QStringLiteral("error ") + permissionText;
    const struct {
        const char* name;
        QByteArray display;
        QString platform;
    } cases[] = {
        {"a display without XTest", withoutXTest.name(), QStringLiteral("xcb")},
        {"no X display", qgetenv("DISPLAY"), QStringLiteral("offscreen")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runHelper(QStringLiteral(TAVREL_KEY_COMMANDS), c.display, c.platform), refused + u'\n' + refused)
            << c.name;
    MacPasteboardActions::requestAccessibilityPermission();
}

}  // namespace
