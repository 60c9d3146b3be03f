// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include "platform/x11/X11ErrorTrap.h"

#include "platform/x11/X11HeldForUser.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11RawKeys.h"

#include <X11/extensions/XTest.h>

namespace tavrel::platform::x11 {
namespace {

KeySet held;

void release(Display* display, const KeySet& keys) {
    for (std::size_t code = 0; code < keys.size(); ++code)
        if (keys.test(code)) XTestFakeKeyEvent(display, unsigned(code), False, CurrentTime);
    held &= ~keys;
}

// Lets go of what the user no longer holds.
void settle(Display* display, const KeyboardDevices& devices) {
    release(display, held & ~devices.downOnUsers(display));
}

void userReleased(xcb_keycode_t, void*) {
    if (held.none()) return;
    const auto display = openDisplay();
    if (!display) return;
    ErrorTrap trap(display.get());
    settle(display.get(), KeyboardDevices::read(display.get()));
}

// Without the user's releases (no X11 connection of the GUI's, no XInput 2) nothing lets these
// keys go until the next chord, which lets go of whatever the XTest keyboard holds first.
void followUserReleases() {
    static bool following = false;
    if (following) return;
    following = true;
    UserKeyReleases::listen(userReleased, nullptr);
}

}  // namespace

void HeldForUser::holdAgain(Display* display, const KeyboardDevices& devices, const KeySet& keys) {
    followUserReleases();
    const KeySet again = keys & devices.downOnUsers(display) & ~held;
    for (std::size_t code = 0; code < again.size(); ++code)
        if (again.test(code)) XTestFakeKeyEvent(display, unsigned(code), True, CurrentTime);
    held |= again;
    // The user may have let go between the look at their keyboards and the press: another look
    // lets go of that key at once, before its release has come through the event loop.
    settle(display, devices);
}

void HeldForUser::forget(const KeySet& keys) { held &= ~keys; }

void HeldForUser::releaseAll() {
    if (held.none()) return;
    const auto display = openDisplay();
    if (!display) return;
    ErrorTrap trap(display.get());
    release(display.get(), held);
}

}  // namespace tavrel::platform::x11
