#include "platform/KeyCommands.h"

#include "platform/MacKeyCodes.h"
#include "platform/SystemHotKeys.h"
#include "platform/x11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace tavrel::platform {
namespace {

bool hasXTest(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// Lock keys toggle when pressed: one that is held down is let go, never pressed again.
bool isLockKey(Display* display, KeyCode code) {
    const KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

// Fakes the release of every modifier key that is down on any keyboard, and of the chord's own
// key: the posted key would otherwise combine with the modifiers (Super + Control + V from the
// hot key would come back as the hot key instead of a paste), and the server drops a press of
// a key that is still down (the C of the hot key that asks for the copy). Gives the modifier
// keys to press again once the chord is done.
std::vector<KeyCode> releaseHeldKeys(Display* display, KeyCode chordKey) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const auto down = [&](KeyCode code) { return code != 0 && ((keys[code / 8] & (1 << (code % 8))) != 0); };
    if (down(chordKey)) XTestFakeKeyEvent(display, chordKey, False, CurrentTime);
    std::vector<KeyCode> released;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers) return released;
    const int count = 8 * modifiers->max_keypermod;
    for (int i = 0; i < count; ++i) {
        const KeyCode code = modifiers->modifiermap[i];
        if (!down(code) || std::find(released.begin(), released.end(), code) != released.end()) continue;
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        released.push_back(code);
    }
    XFreeModifiermap(modifiers);
    std::erase_if(released, [&](KeyCode code) { return isLockKey(display, code); });
    return released;
}

// The user still holds the modifiers of the hot key and may tap another one with them: for the
// display they must be down again, or that tap would type its plain letter into the window.
void pressAgain(Display* display, const std::vector<KeyCode>& modifiers) {
    for (const KeyCode code : modifiers) XTestFakeKeyEvent(display, code, True, CurrentTime);
}

}  // namespace

bool keyCommandsTrusted() {
    const auto display = x11::openDisplay();
    return display && hasXTest(display.get());
}

KeyChordResult postControlChord(std::uint32_t macKeyCode) {
    const auto display = x11::openDisplay();
    if (!display || !hasXTest(display.get())) return KeyChordResult::notTrusted;
    const auto keysym = keysymForMacKeyCode(macKeyCode);
    const KeyCode key = keysym ? XKeysymToKeycode(display.get(), *keysym) : 0;
    const KeyCode control = XKeysymToKeycode(display.get(), XK_Control_L);
    if (key == 0 || control == 0) return KeyChordResult::failed;
    SystemHotKeys::beginPosting();
    const std::vector<KeyCode> held = releaseHeldKeys(display.get(), key);
    XTestFakeKeyEvent(display.get(), control, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
    XTestFakeKeyEvent(display.get(), control, False, CurrentTime);
    pressAgain(display.get(), held);
    XSync(display.get(), False);
    SystemHotKeys::endPosting();
    return KeyChordResult::posted;
}

}  // namespace tavrel::platform
