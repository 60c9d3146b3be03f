// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include "platform/x11/X11ErrorTrap.h"

#include "platform/x11/X11HeldForUser.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11RawKeys.h"

#include <X11/XKBlib.h>

namespace tavrel::platform::x11 {
namespace {

// The modifiers locked for the user, and the keys of each row as they were when it was locked.
unsigned held = 0;
ModifierRows heldRows;

void unlock(Display* display, unsigned modifiers) {
    if (modifiers == 0) return;
    XkbLockModifiers(display, XkbUseCoreKbd, modifiers, 0);
    held &= ~modifiers;
}

// Unlocks the modifiers none of whose keys the user holds any more.
void settle(Display* display, const KeyboardDevices& devices) {
    const KeySet users = devices.downOnUsers(display);
    unsigned released = 0;
    for (std::size_t row = 0; row < heldRows.size(); ++row)
        if ((held & (1u << row)) && (heldRows[row] & users).none()) released |= 1u << row;
    unlock(display, released);
}

void userReleased(xcb_keycode_t, void*) {
    if (held == 0) return;
    const auto display = openDisplay();
    if (!display) return;
    ErrorTrap trap(display.get());
    settle(display.get(), KeyboardDevices::read(display.get()));
}

bool followingUserReleases() {
    static const bool following = UserKeyReleases::listen(userReleased, nullptr);
    return following;
}

}  // namespace

void HeldForUser::holdAgain(Display* display, const KeyboardDevices& devices, const ModifierRows& rows) {
    if (!followingUserReleases()) return;
    const KeySet users = devices.downOnUsers(display);
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    unsigned lock = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // A modifier the user has locked themselves stays theirs to unlock.
        if ((rows[row] & users).none() || (state.locked_mods & (1u << row))) continue;
        lock |= 1u << row;
        heldRows[row] = rows[row];
    }
    if (lock == 0) return;
    XkbLockModifiers(display, XkbUseCoreKbd, lock, lock);
    held |= lock;
    // The user may have let go between the look at their keyboards and the lock: another look
    // unlocks at once, not only once their release has come through the event loop.
    settle(display, devices);
}

void HeldForUser::letGo(Display* display) { unlock(display, held); }

void HeldForUser::letGo() {
    if (held == 0) return;
    const auto display = openDisplay();
    if (!display) return;
    ErrorTrap trap(display.get());
    letGo(display.get());
}

}  // namespace tavrel::platform::x11
