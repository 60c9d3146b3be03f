#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/MacPasteboardActions.h"
#include "desktop/ShortcutConfiguration.h"
#include "platform/SystemHotKeys.h"
#include "platform/UserDefaults.h"

#include "support/FocusedLineEdit.h"
#include "support/WaitFor.h"
#include "KeyPressCounter.h"
#include "UserKeyboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace tavrel;
using tavrel::platform::HotKeyId;
using tavrel::platform::SystemHotKeys;

namespace {

constexpr std::uint32_t keyV = 'v', keyA = 'a', keyC = 'c', keyK = 'k', keyQ = 'q';
constexpr std::uint32_t tvrl = platform::fourCharCode("TVRL");
// Rows and bits of the X modifier map.
constexpr int mod3Row = 5, mod5Row = 7;
constexpr unsigned mod3Mask = 1u << 5;

class GlobalShortcutTest : public testing::Test {
protected:
    explicit GlobalShortcutTest(KeySource source = KeySource::ownKeyboard) : keyboard(source) {}

    void SetUp() override {
        openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
        ASSERT_TRUE(keyboard.isOpen()) << "the suite needs an X server";
    }
    void TearDown() override {
        if (!keyboard.isOpen()) return;
        keyboard.setLock(UserKeyboard::numLock, false);
        keyboard.setLock(UserKeyboard::capsLock, false);
        openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
    }

    // Routes everything to one list, as the HDC mode would receive it.
    void routeToHdc(GlobalShortcutCoordinator& coordinator) {
        coordinator.bind([this](GlobalShortcutAction a) { hdc.push_back(a); },
                         [this](GlobalShortcutAction a) { companion.push_back(a); });
        coordinator.update(false, true);
    }

    void pressHotKey(std::uint32_t key) {
        keyboard.chord({UserKeyboard::superL, UserKeyboard::controlL}, key);
    }

    void holdHotKey(std::uint32_t key) {
        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        keyboard.press(key);
    }
    void releaseModifiers() {
        keyboard.release(UserKeyboard::controlL);
        keyboard.release(UserKeyboard::superL);
    }
    bool waitForHdc(std::size_t count) {
        return test::waitFor([&] { return hdc.size() >= count; });
    }
    // As waitForHdc, and then every press delivered so far has been routed too: a delivered
    // press is routed on a later turn of the event loop, so `hdc` then holds all there are.
    bool waitForHdcAndAllRouted(std::size_t count) { return waitForHdc(count) && test::waitForPostedCalls(); }

    UserKeyboard keyboard;
    std::vector<GlobalShortcutAction> hdc;
    std::vector<GlobalShortcutAction> companion;
};

// The same presses with the user's keys from each source.
class GlobalShortcutPressTest : public GlobalShortcutTest, public testing::WithParamInterface<KeySource> {
protected:
    GlobalShortcutPressTest() : GlobalShortcutTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(EverySource, GlobalShortcutPressTest,
                         testing::Values(KeySource::ownKeyboard, KeySource::xtest),
                         [](const testing::TestParamInfo<KeySource>& info) { return nameOf(info.param); });

TEST_F(GlobalShortcutTest, RegistersTheDefaultsInActionOrder) {
    GlobalShortcutCoordinator coordinator;
    const auto registrations = SystemHotKeys::registrations();
    ASSERT_EQ(registrations.size(), 4u);
    const std::uint32_t keyCodes[] = {9, 0, 8, 40};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(registrations[i].macKeyCode, keyCodes[i]);
        EXPECT_EQ(registrations[i].carbonModifiers, 0x1100u);
        EXPECT_EQ(registrations[i].id, (HotKeyId{tvrl, std::uint32_t(i + 1)}));
    }
    EXPECT_EQ(coordinator.bindings(), ShortcutConfiguration::defaults());
}

TEST_P(GlobalShortcutPressTest, EachDefaultPressReachesItsActionOnALaterTurn) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    pressHotKey(keyV);
    ASSERT_TRUE(waitForHdc(1));
    pressHotKey(keyA);
    pressHotKey(keyC);
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdc(4));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::capturePaste,
                                GlobalShortcutAction::pushClipboard,
                                GlobalShortcutAction::pushCurrentClipboard}));
    EXPECT_TRUE(companion.empty());

    // The handler never runs inside the delivery of the key event itself.
    SystemHotKeys::deliver({tvrl, 3});
    EXPECT_EQ(hdc.size(), 4u);
    ASSERT_TRUE(waitForHdc(5));
    EXPECT_EQ(hdc.back(), GlobalShortcutAction::pushClipboard);
}

TEST_F(GlobalShortcutTest, ForeignSignaturesAndUnknownIdsAreSwallowed) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    SystemHotKeys::deliver({platform::fourCharCode("ABCD"), 1});
    SystemHotKeys::deliver({tvrl, 0});
    SystemHotKeys::deliver({tvrl, 5});
    ASSERT_TRUE(test::waitForPostedCalls());
    EXPECT_TRUE(hdc.empty());
    SystemHotKeys::deliver({tvrl, 2});
    ASSERT_TRUE(waitForHdc(1));
    EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::capturePaste});
}

TEST_P(GlobalShortcutPressTest, HotKeysStillWorkWithNumLockAndCapsLockOn) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    keyboard.setLock(UserKeyboard::numLock, true);
    ASSERT_TRUE(keyboard.lockOn(UserKeyboard::numLock));
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdc(1));
    keyboard.setLock(UserKeyboard::capsLock, true);
    ASSERT_TRUE(keyboard.lockOn(UserKeyboard::capsLock));
    pressHotKey(keyC);
    ASSERT_TRUE(waitForHdc(2));
    keyboard.setLock(UserKeyboard::numLock, false);
    pressHotKey(keyV);
    ASSERT_TRUE(waitForHdc(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushClipboard,
                                GlobalShortcutAction::remotePaste}));
}

// Each press is one action, however quickly they follow each other.
TEST_P(GlobalShortcutPressTest, EveryQuickPressOfEachHotKeyIsOneAction) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    std::vector<GlobalShortcutAction> expected;
    for (const auto& [key, action] : {std::pair{keyK, GlobalShortcutAction::pushCurrentClipboard},
                                     std::pair{keyV, GlobalShortcutAction::remotePaste},
                                     std::pair{keyC, GlobalShortcutAction::pushClipboard},
                                     std::pair{keyA, GlobalShortcutAction::capturePaste}}) {
        for (int press = 0; press < 3; ++press) {
            pressHotKey(key);
            expected.push_back(action);
        }
        // Super and Control held, the key tapped twice more.
        keyboard.press(UserKeyboard::superL);
        keyboard.press(UserKeyboard::controlL);
        for (int tap = 0; tap < 2; ++tap) {
            keyboard.chord({}, key);
            expected.push_back(action);
        }
        releaseModifiers();
    }
    waitForHdcAndAllRouted(expected.size());
    EXPECT_EQ(hdc, expected);
}

TEST_P(GlobalShortcutPressTest, AHeldCombinationIsOnePressWhileItsKeyRepeats) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    keyboard.setAutoRepeat(100, 20);
    const KeyPressCounter counter(keyboard.keycode(keyK));
    holdHotKey(keyK);
    ASSERT_TRUE(counter.waitForPresses(6)) << "auto-repeat";
    keyboard.release(keyK);
    // Once the key is up, the next press is a press again.
    keyboard.press(keyK);
    keyboard.release(keyK);
    releaseModifiers();
    pressHotKey(keyV);  // routed last: every press before it has been handled
    ASSERT_TRUE(waitForHdc(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushCurrentClipboard,
                                GlobalShortcutAction::remotePaste}));
}

// Programs that type for the user (a remote desktop's viewer, `xdotool keydown`) pass on the
// auto-repeat of a held key as further presses of it with no release in between, and the
// display sends a raw event for each, from that keyboard. They are one press: once the key is
// up, the next press is a press again.
TEST_P(GlobalShortcutPressTest, PressesOfAKeyThatIsStillDownAreOnePress) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    const KeyPressCounter counter(keyboard.keycode(keyK));
    holdHotKey(keyK);
    for (int repeat = 0; repeat < 4; ++repeat) keyboard.press(keyK);
    ASSERT_TRUE(counter.waitForPresses(5)) << "the presses of the held key";
    keyboard.release(keyK);
    keyboard.press(keyK);
    keyboard.release(keyK);
    releaseModifiers();
    pressHotKey(keyV);  // routed last: every press before it has been handled
    ASSERT_TRUE(waitForHdcAndAllRouted(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushCurrentClipboard,
                                GlobalShortcutAction::remotePaste}));
    EXPECT_TRUE(test::waitFor([&] { return keyboard.nothingHeld(); })) << keyboard.heldKeys();
}

TEST_P(GlobalShortcutPressTest, AnotherClientGrabbingWhileTheCombinationIsHeldLosesNoPress) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    keyboard.setAutoRepeat(100, 20);
    const KeyPressCounter counter(keyboard.keycode(keyK));
    UserKeyboard other;
    holdHotKey(keyK);
    ASSERT_TRUE(counter.waitForPresses(3));
    // Another client's grab of the held combination is refused, and its ungrab of it (it holds
    // nothing) leaves the combination with this one.
    EXPECT_FALSE(other.grab(keyK, UserKeyboard::superMask | UserKeyboard::controlMask));
    other.ungrabCode(keyboard.keycode(keyK), UserKeyboard::superMask | UserKeyboard::controlMask);
    EXPECT_FALSE(other.grab(keyK, UserKeyboard::superMask | UserKeyboard::controlMask))
        << "the held combination is still ours";
    // The keyboard was given back, so another client can take all of it; the key goes up while
    // that client has it, and its release never reaches this one as a key event.
    ASSERT_TRUE(test::waitFor([&] { return other.grabKeyboard(); }));
    keyboard.release(keyK);
    other.ungrabKeyboard();

    const int before = counter.presses();
    keyboard.press(keyK);
    ASSERT_TRUE(counter.waitForPresses(before + 3));
    keyboard.release(keyK);
    releaseModifiers();
    pressHotKey(keyV);
    ASSERT_TRUE(waitForHdc(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushCurrentClipboard,
                                GlobalShortcutAction::remotePaste}));
}

// A keyboard that leaves the core keyboard (unplugged, or floated as here) while a key is held on
// it, and is let go of there: once the keyboard is back, the next press of that key is a press.
// Super and Control are held through XTest meanwhile; a hot key pressed there tells when this
// process has seen the keyboard go and come.
TEST_F(GlobalShortcutTest, AKeyHeldOnAKeyboardThatLeftIsAPressAgainOnceItIsBack) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard remote(KeySource::xtest);
    remote.press(UserKeyboard::superL);
    remote.press(UserKeyboard::controlL);
    keyboard.press(keyK);
    ASSERT_TRUE(waitForHdc(1));
    ASSERT_TRUE(keyboard.floatKeyboard());
    remote.chord({}, keyV);
    ASSERT_TRUE(waitForHdc(2));
    keyboard.release(keyK);
    keyboard.attachKeyboard();
    remote.chord({}, keyV);
    ASSERT_TRUE(waitForHdc(3));
    keyboard.press(keyK);
    keyboard.release(keyK);
    remote.chord({}, keyV);  // routed last: every press before it has been handled
    remote.release(UserKeyboard::controlL);
    remote.release(UserKeyboard::superL);
    ASSERT_TRUE(waitForHdcAndAllRouted(5));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::remotePaste,
                                GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushCurrentClipboard,
                                GlobalShortcutAction::remotePaste}));
    EXPECT_TRUE(test::waitFor([&] { return keyboard.nothingHeld(); })) << keyboard.heldKeys();
}

// A person's keyboard and a program that types for them (a remote desktop, an on-screen
// keyboard) in turn, and both at once: Super held on the keyboard, Control and the key sent
// through XTest.
TEST_F(GlobalShortcutTest, PressesFromBothSourcesInTurnAndMixedAreEachOneAction) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard remote(KeySource::xtest);
    for (int round = 0; round < 2; ++round) {
        pressHotKey(keyK);
        remote.chord({UserKeyboard::superL, UserKeyboard::controlL}, keyK);
    }
    keyboard.press(UserKeyboard::superL);
    remote.chord({UserKeyboard::controlL}, keyK);
    remote.chord({UserKeyboard::controlL}, keyK);
    keyboard.release(UserKeyboard::superL);
    ASSERT_TRUE(waitForHdcAndAllRouted(6));
    EXPECT_EQ(hdc, std::vector<GlobalShortcutAction>(6, GlobalShortcutAction::pushCurrentClipboard));
    EXPECT_TRUE(test::waitFor([&] { return keyboard.nothingHeld(); })) << keyboard.heldKeys();
}

TEST_F(GlobalShortcutTest, SuperAndAltAreWhereTheModifierMapPutsThem) {
    for (const auto key : {UserKeyboard::superL, UserKeyboard::superR})
        ASSERT_TRUE(keyboard.moveModifier(key, mod3Row));
    for (const auto key : {UserKeyboard::altL, UserKeyboard::altR})
        ASSERT_TRUE(keyboard.moveModifier(key, mod5Row));
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    ASSERT_TRUE(coordinator.update(GlobalShortcutAction::pushClipboard, {8, 0x1800, QStringLiteral("⌥ ⌃ C")}));
    EXPECT_EQ(SystemHotKeys::registrations().size(), 4u);
    UserKeyboard other;
    EXPECT_FALSE(other.grab(keyK, mod3Mask | UserKeyboard::controlMask));
    EXPECT_TRUE(other.grab(keyK, UserKeyboard::superMask | UserKeyboard::controlMask))
        << "Mod4 is no longer Super, and nothing of it was taken";
    pressHotKey(keyK);
    keyboard.chord({UserKeyboard::altL, UserKeyboard::controlL}, keyC);
    ASSERT_TRUE(waitForHdc(2));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushClipboard}));
}

TEST_F(GlobalShortcutTest, AChangedModifierMapIsGrabbedAnew) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard other;
    for (const auto key : {UserKeyboard::superL, UserKeyboard::superR})
        ASSERT_TRUE(keyboard.moveModifier(key, mod3Row));
    ASSERT_TRUE(keyboard.moveModifier(UserKeyboard::numLock, mod5Row));
    // The combination is let go where Super was...
    ASSERT_TRUE(test::waitFor([&] { return other.grab(keyK, UserKeyboard::superMask | UserKeyboard::controlMask); }));
    // ...and taken where it is now, Num Lock's new bit included.
    EXPECT_FALSE(other.grab(keyK, mod3Mask | UserKeyboard::controlMask));
    EXPECT_EQ(SystemHotKeys::registrations().size(), 4u);
    keyboard.setLock(UserKeyboard::numLock, true);
    ASSERT_TRUE(keyboard.lockOn(UserKeyboard::numLock));
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdc(1));
    EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::pushCurrentClipboard});
}

TEST_P(GlobalShortcutPressTest, AKeyboardMappingChangeWhileTheCombinationIsHeldLeavesNoStrayGrab) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard other;
    const unsigned oldKey = keyboard.keycode(keyK);
    const unsigned newKey = keyboard.spareKeycode();
    ASSERT_NE(newKey, 0u);
    const unsigned superControl = UserKeyboard::superMask | UserKeyboard::controlMask;
    holdHotKey(keyK);
    ASSERT_TRUE(waitForHdc(1));
    // The layout changes under the held key: K moves to another key, the held one prints F20.
    keyboard.setKeysyms(newKey, {keyK, 'K'});
    keyboard.setKeysyms(oldKey, {0xffd1});
    // Nothing stays grabbed at the old key, and the combination is taken at the new one.
    ASSERT_TRUE(test::waitFor([&] { return other.grabCode(oldKey, superControl); }));
    other.ungrabCode(oldKey, superControl);
    EXPECT_FALSE(other.grabCode(newKey, superControl));
    // The held key goes up and leaves the keyboard free; K at its new place is a press again.
    keyboard.releaseCode(oldKey);
    ASSERT_TRUE(test::waitFor([&] { return other.grabKeyboard(); }));
    other.ungrabKeyboard();
    keyboard.pressCode(newKey);
    keyboard.releaseCode(newKey);
    releaseModifiers();
    pressHotKey(keyV);
    ASSERT_TRUE(waitForHdc(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::pushCurrentClipboard, GlobalShortcutAction::pushCurrentClipboard,
                                GlobalShortcutAction::remotePaste}));
}

TEST_F(GlobalShortcutTest, ACombinationTakenByAnotherProgramIsRefusedAndTheOthersWork) {
    ASSERT_TRUE(keyboard.grab(keyA, UserKeyboard::superMask | UserKeyboard::controlMask));
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    std::vector<std::uint32_t> ids;
    for (const auto& r : SystemHotKeys::registrations()) ids.push_back(r.id.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 4}));

    pressHotKey(keyV);
    pressHotKey(keyC);
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdc(3));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushClipboard,
                                GlobalShortcutAction::pushCurrentClipboard}));
}

TEST_F(GlobalShortcutTest, RoutesByTheFlagsAsTheyAreWhenThePressIsHandled) {
    GlobalShortcutCoordinator coordinator;
    struct Case {
        bool companionConnected;
        bool hdcAvailable;
        bool companionHandler;
        const char* expected;  // "c" companion, "h" hdc, "" nothing
    };
    const Case cases[] = {
        {true, true, true, "c"},  {true, false, true, "c"}, {true, true, false, ""},
        {false, true, true, "h"}, {false, false, true, ""},
    };
    for (const auto& c : cases) {
        hdc.clear();
        companion.clear();
        coordinator.bind([this](GlobalShortcutAction a) { hdc.push_back(a); },
                         c.companionHandler ? GlobalShortcutCoordinator::Handler(
                                                  [this](GlobalShortcutAction a) { companion.push_back(a); })
                                            : nullptr);
        coordinator.update(c.companionConnected, c.hdcAvailable);
        SystemHotKeys::deliver({tvrl, 1});
        ASSERT_TRUE(test::waitForPostedCalls());
        const std::string routed = std::string(companion.empty() ? "" : "c") + (hdc.empty() ? "" : "h");
        EXPECT_EQ(routed, c.expected) << c.companionConnected << c.hdcAvailable << c.companionHandler;
    }
}

TEST_F(GlobalShortcutTest, ARebindingThatConflictsChangesNothing) {
    GlobalShortcutCoordinator coordinator;
    QSignalSpy changed(&coordinator, &GlobalShortcutCoordinator::bindingsChanged);
    const auto before = SystemHotKeys::registrations();
    const ShortcutBinding taken{0, 0x1100, QStringLiteral("whatever")};

    EXPECT_FALSE(coordinator.update(GlobalShortcutAction::remotePaste, taken));
    EXPECT_EQ(coordinator.bindings(), ShortcutConfiguration::defaults());
    EXPECT_FALSE(openUserDefaults()->contains(QStringLiteral("globalShortcutBindings_v3")));
    const auto after = SystemHotKeys::registrations();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].reference, before[i].reference) << "registered again";
    EXPECT_EQ(changed.count(), 0);

    // The same combination for the action that holds it is no conflict.
    EXPECT_TRUE(coordinator.update(GlobalShortcutAction::capturePaste, taken));
    EXPECT_EQ(coordinator.bindings().at(GlobalShortcutAction::capturePaste), taken);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(GlobalShortcutTest, ARebindingIsStoredRegisteredAndPressable) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    const ShortcutBinding q{12, 0x1100, QStringLiteral("⌘ ⌃ Q")};
    ASSERT_TRUE(coordinator.update(GlobalShortcutAction::remotePaste, q));
    EXPECT_EQ(ShortcutConfiguration::load().at(GlobalShortcutAction::remotePaste), q);
    const auto registrations = SystemHotKeys::registrations();
    ASSERT_EQ(registrations.size(), 4u);
    EXPECT_EQ(registrations[0].id.id, 1u);
    EXPECT_EQ(registrations[0].macKeyCode, 12u);

    // Key events arrive in order: once the last press is routed, the earlier ones have been.
    pressHotKey(keyV);  // no longer bound: nothing
    pressHotKey(keyQ);
    pressHotKey(keyC);
    ASSERT_TRUE(waitForHdc(2));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushClipboard}));
}

TEST_F(GlobalShortcutTest, KeypadAndIsoKeysAreGrabbedAsTheirOwnKeys) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    const struct {
        GlobalShortcutAction action;
        std::uint32_t macKeyCode;
        std::uint32_t keysym;
    } keys[] = {
        {GlobalShortcutAction::remotePaste, 87, 0xffb5},            // keypad 5
        {GlobalShortcutAction::capturePaste, 76, 0xff8d},           // keypad Enter
        {GlobalShortcutAction::pushClipboard, 10, '<'},             // ISO section key
        {GlobalShortcutAction::pushCurrentClipboard, 81, 0xffbd},   // keypad equals
    };
    for (const auto& key : keys)
        ASSERT_TRUE(coordinator.update(key.action, {key.macKeyCode, 0x1100, QStringLiteral("key")}));
    std::vector<std::uint32_t> registered;
    for (const auto& r : SystemHotKeys::registrations()) registered.push_back(r.macKeyCode);
    EXPECT_EQ(registered, (std::vector<std::uint32_t>{87, 76, 10, 81}));

    for (const auto& key : keys) pressHotKey(key.keysym);
    pressHotKey(keyK);  // no longer bound: only the four above count
    pressHotKey('5');   // the top row's 5 is another key
    ASSERT_TRUE(waitForHdcAndAllRouted(4));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::capturePaste,
                                GlobalShortcutAction::pushClipboard,
                                GlobalShortcutAction::pushCurrentClipboard}));
}

TEST_F(GlobalShortcutTest, ResetRestoresStoresAndRegistersTheDefaults) {
    GlobalShortcutCoordinator coordinator;
    ASSERT_TRUE(coordinator.update(GlobalShortcutAction::pushClipboard, {12, 0x200, QStringLiteral("⇧ Q")}));
    QSignalSpy changed(&coordinator, &GlobalShortcutCoordinator::bindingsChanged);
    coordinator.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(coordinator.bindings(), ShortcutConfiguration::defaults());
    EXPECT_EQ(ShortcutConfiguration::load(), ShortcutConfiguration::defaults());
    const auto registrations = SystemHotKeys::registrations();
    ASSERT_EQ(registrations.size(), 4u);
    EXPECT_EQ(registrations[2].macKeyCode, 8u);
    EXPECT_EQ(registrations[2].carbonModifiers, 0x1100u);
}

TEST_F(GlobalShortcutTest, DestroyingTheCoordinatorReleasesTheCombinations) {
    {
        GlobalShortcutCoordinator coordinator;
        EXPECT_FALSE(keyboard.grab(keyV, UserKeyboard::superMask | UserKeyboard::controlMask));
    }
    EXPECT_TRUE(SystemHotKeys::registrations().empty());
    EXPECT_TRUE(keyboard.grab(keyV, UserKeyboard::superMask | UserKeyboard::controlMask));
}

}  // namespace

namespace {

constexpr unsigned superControl = UserKeyboard::superMask | UserKeyboard::controlMask;
constexpr unsigned lockMask = 1u << 1;

TEST_F(GlobalShortcutTest, SuspendedHotKeysHoldNothingUntilTheLastSuspensionEnds) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard other;
    {
        HotKeySuspension first = coordinator.suspendHotKeys();
        HotKeySuspension second = coordinator.suspendHotKeys();
        EXPECT_TRUE(coordinator.hotKeysSuspended());
        EXPECT_TRUE(SystemHotKeys::registrations().empty());
        for (const auto key : {keyV, keyA, keyC, keyK}) EXPECT_TRUE(other.canGrab(key, superControl)) << key;
        pressHotKey(keyV);
        first.end();
        EXPECT_FALSE(first.holds());
        EXPECT_TRUE(SystemHotKeys::registrations().empty()) << "the second suspension still holds";
        EXPECT_TRUE(other.canGrab(keyA, superControl));
        pressHotKey(keyA);
    }
    EXPECT_FALSE(coordinator.hotKeysSuspended());
    EXPECT_EQ(SystemHotKeys::registrations().size(), 4u);
    EXPECT_FALSE(other.grab(keyK, superControl));
    // Key events arrive in order: the presses made while suspended would have come first.
    pressHotKey(keyC);
    ASSERT_TRUE(waitForHdcAndAllRouted(1));
    EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::pushClipboard});
}

TEST_F(GlobalShortcutTest, ARebindingWhileSuspendedWorksOnceResumedAndAfterARestart) {
    const ShortcutBinding q{12, 0x1100, QStringLiteral("⌘ ⌃ Q")};
    UserKeyboard other;
    {
        GlobalShortcutCoordinator coordinator;
        routeToHdc(coordinator);
        {
            HotKeySuspension suspension = coordinator.suspendHotKeys();
            ASSERT_TRUE(coordinator.update(GlobalShortcutAction::remotePaste, q));
            EXPECT_TRUE(SystemHotKeys::registrations().empty()) << "taken before the suspension ended";
        }
        EXPECT_FALSE(other.grab(keyQ, superControl));
        EXPECT_TRUE(other.canGrab(keyV, superControl)) << "the old combination is still held";
        pressHotKey(keyV);
        pressHotKey(keyQ);
        ASSERT_TRUE(waitForHdcAndAllRouted(1));
        EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::remotePaste});
    }
    hdc.clear();
    GlobalShortcutCoordinator restarted;
    routeToHdc(restarted);
    EXPECT_EQ(restarted.bindings().at(GlobalShortcutAction::remotePaste), q);
    pressHotKey(keyV);
    pressHotKey(keyQ);
    ASSERT_TRUE(waitForHdcAndAllRouted(1));
    EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::remotePaste});
}

TEST_F(GlobalShortcutTest, ACombinationTakenWhileSuspendedIsRefusedOnResumeAndNothingOfItStaysHeld) {
    GlobalShortcutCoordinator coordinator;
    routeToHdc(coordinator);
    UserKeyboard other;
    {
        HotKeySuspension suspension = coordinator.suspendHotKeys();
        ASSERT_TRUE(other.grab(keyA, superControl));
    }
    std::vector<std::uint32_t> ids;
    for (const auto& r : SystemHotKeys::registrations()) ids.push_back(r.id.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 4}));
    // Once the other program lets it go, none of its lock variants is left with this one.
    other.ungrabCode(other.keycode(keyA), superControl);
    UserKeyboard third;
    EXPECT_TRUE(third.canGrab(keyA, superControl | lockMask));
    EXPECT_TRUE(third.canGrab(keyA, superControl));
    pressHotKey(keyA);
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdcAndAllRouted(1));
    EXPECT_EQ(hdc, std::vector{GlobalShortcutAction::pushCurrentClipboard});
}

TEST_F(GlobalShortcutTest, ASuspensionOutlivingItsCoordinatorGivesNothingBack) {
    HotKeySuspension suspension;
    {
        GlobalShortcutCoordinator coordinator;
        suspension = coordinator.suspendHotKeys();
        EXPECT_TRUE(suspension.holds());
    }
    EXPECT_FALSE(suspension.holds());
    suspension.end();
    EXPECT_TRUE(SystemHotKeys::registrations().empty());
}

// This program types Control + V and Control + C into other windows itself.
TEST_F(GlobalShortcutTest, ThePasteAndCopyChordsAreRefusedLikeAConflict) {
    GlobalShortcutCoordinator coordinator;
    QSignalSpy changed(&coordinator, &GlobalShortcutCoordinator::bindingsChanged);
    const ShortcutBinding ownChords[] = {{9, 0x1000, QStringLiteral("⌃ V")}, {8, 0x1000, QStringLiteral("⌃ C")}};
    for (const auto action : allGlobalShortcutActions)
        for (const auto& chord : ownChords)
            EXPECT_FALSE(coordinator.update(action, chord)) << rawValue(action) << chord.display.toStdString();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(coordinator.bindings(), ShortcutConfiguration::defaults());
    EXPECT_FALSE(openUserDefaults()->contains(QStringLiteral("globalShortcutBindings_v3")));
    UserKeyboard other;
    EXPECT_TRUE(other.canGrab(keyV, UserKeyboard::controlMask));
    // The same keys with another modifier added are a binding like any other.
    EXPECT_TRUE(coordinator.update(GlobalShortcutAction::pushClipboard, {8, 0x1200, QStringLiteral("⌃ ⇧ C")}));
}

// A settings file that binds the paste and copy chords: the actions keep their defaults, the
// user's own Control + V pastes in the window that has the keyboard and starts nothing, and the
// remote paste's own Control + V does not start it again.
TEST_P(GlobalShortcutPressTest, StoredPasteAndCopyChordsNeitherFireNorLoop) {
    {
        auto settings = openUserDefaults();
        settings->setValue(QStringLiteral("globalShortcutBindings_v3"),
                           QByteArray(R"({"1":{"keyCode":9,"modifiers":4096,"display":"⌃ V"},)"
                                      R"("3":{"keyCode":8,"modifiers":4096,"display":"⌃ C"}})"));
        settings->sync();
    }
    test::FocusedLineEdit target;
    ASSERT_NO_FATAL_FAILURE(target.show(QRect(200, 200, 420, 80)));
    GlobalShortcutCoordinator coordinator;
    EXPECT_EQ(coordinator.bindings(), ShortcutConfiguration::defaults());
    coordinator.bind(
        [this](GlobalShortcutAction a) {
            hdc.push_back(a);
            if (a == GlobalShortcutAction::remotePaste) MacPasteboardActions::pasteIntoFocusedApp();
        },
        nullptr);
    coordinator.update(false, true);
    QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板"));
    keyboard.chord({UserKeyboard::controlL}, keyV);
    ASSERT_TRUE(test::waitFor([&] { return target.edit->text() == QStringLiteral("剪贴板"); }));
    keyboard.chord({UserKeyboard::controlL}, keyC);
    pressHotKey(keyV);
    ASSERT_TRUE(test::waitFor([&] { return target.edit->text() == QStringLiteral("剪贴板剪贴板"); }));
    // Routed last: a press that the paste brought back would have come before it.
    pressHotKey(keyK);
    ASSERT_TRUE(waitForHdcAndAllRouted(2));
    EXPECT_EQ(hdc, (std::vector{GlobalShortcutAction::remotePaste, GlobalShortcutAction::pushCurrentClipboard}));
}

}  // namespace
