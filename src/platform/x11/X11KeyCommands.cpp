// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include "platform/x11/X11ErrorTrap.h"

#include "platform/KeyCommands.h"

#include "platform/MacKeyCodes.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyboardDevices.h"
#include "platform/x11/X11UserKeys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace tavrel::platform {
namespace {

using x11::KeySet;

bool hasXTest(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// Lock keys toggle their modifier when pressed: one that is held down is let go, and its
// modifier is not kept on for the user.
bool isLockKey(Display* display, KeyCode code) {
    const KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

struct ModifierKeys {
    KeySet all;
    // Each row's keys, lock keys left out.
    x11::ModifierRows rows;
    // The keys of the Control row, in the map's order.
    std::vector<KeyCode> control;
};

ModifierKeys readModifierKeys(Display* display) {
    ModifierKeys keys;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return keys;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
            if (code == 0) continue;
            keys.all.set(code);
            if (!isLockKey(display, code)) keys.rows[std::size_t(row)].set(code);
            if (row == ControlMapIndex) keys.control.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return keys;
}

// A program that has taken the whole keyboard (an open menu) would get the chord instead of the
// window with the focus. X cannot be asked who holds the keyboard; a grab tells: it is refused
// while another client holds it, and given back at once otherwise. A held hot key's auto-repeat
// may give this process's own connection the keyboard again between its release and the probe:
// a grab still refused after this process has let go of its own once more is another's.
bool keyboardTakenByAnother(Display* display, x11::Typing& typing) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int status =
            XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
        if (status != AlreadyGrabbed && status != GrabFrozen) return false;
        typing.releaseOwnGrab();
    }
    return true;
}

// Unlocks the modifiers held for the user and lets go, through XTest, of every modifier key
// down on the core keyboard or on the XTest keyboard, and of the chord's own key. A release on
// any keyboard lets the key go on the core one: the chord then carries Control alone (Super +
// Control + V from the hot key would come back as the hot key instead of a paste), and its key
// is pressed anew (the server drops the press of a key that is still down: the C of the hot key
// that asks for the copy). What the XTest keyboard itself holds goes there too, or the server
// would drop the chord's press of it.
void letGo(x11::Typing& typing, Display* display, const std::vector<x11::KeyboardKeys>& keyboards,
           const ModifierKeys& modifiers, KeyCode key) {
    typing.unlockHeld();
    KeySet concerned = modifiers.all;
    concerned.set(key);
    const KeySet down = (x11::downOnCore(display) | x11::downOnXTest(keyboards)) & concerned;
    for (std::size_t code = 0; code < down.size(); ++code)
        if (down.test(code)) typing.key(KeyCode(code), false);
}

KeySet keysOf(const std::vector<x11::HeldKey>& held) {
    KeySet keys;
    for (const auto& h : held) keys.set(h.key);
    return keys;
}

// The user may let go of their Control while the chord goes out, and that release lets the key
// go on the core keyboard whichever keyboard pressed it: a Control key that the user does not
// hold keeps the chord's Control down.
KeyCode chordControl(const std::vector<KeyCode>& controls, const KeySet& heldByUser) {
    for (const KeyCode code : controls)
        if (!heldByUser.test(code)) return code;
    return controls.front();
}

}  // namespace

bool keyCommandsTrusted() {
    const auto display = x11::openGuiDisplay();
    return display && hasXTest(display.get());
}

KeyChordResult postControlChord(std::uint32_t macKeyCode) {
    const auto display = x11::openGuiDisplay();
    if (!display || !hasXTest(display.get())) return KeyChordResult::notTrusted;
    Display* d = display.get();
    x11::ErrorTrap trap(d);
    const auto keysym = keysymForMacKeyCode(macKeyCode);
    const KeyCode key = keysym ? XKeysymToKeycode(d, *keysym) : 0;
    const ModifierKeys modifiers = readModifierKeys(d);
    if (key == 0 || modifiers.control.empty()) return KeyChordResult::failed;
    x11::Typing typing(d);
    if (keyboardTakenByAnother(d, typing)) return KeyChordResult::keyboardTaken;
    const auto keyboards = x11::readKeyboards(d);
    const auto held = typing.heldByUser(keyboards);
    const KeyCode control = chordControl(modifiers.control, keysOf(held));
    letGo(typing, d, keyboards, modifiers, key);
    typing.key(control, true);
    typing.key(key, true);
    typing.key(key, false);
    typing.key(control, false);
    typing.holdForUser(held, modifiers.rows);
    return KeyChordResult::posted;
}

void releaseKeysHeldForUser() { x11::UserKeys::get().letGo(); }

}  // namespace tavrel::platform
