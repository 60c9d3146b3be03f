#pragma once

#include "platform/x11/X11KeyboardDevices.h"

#include <X11/Xlib.h>

namespace tavrel::platform::x11 {

// Modifier keys that this process holds down on the XTest keyboard for the user. A chord lets
// go of the user's modifiers on the core keyboard (see postControlChord); those the user still
// holds must count as held again afterwards, or the next key they tap with them would arrive
// bare. Only a press on a device makes them so, and this process presses on the XTest keyboard,
// where the user's own release does not reach: so each is let go there as soon as no keyboard
// of the user's holds it any more, as the user's raw key releases tell. Everything runs on the
// GUI thread.
class HeldForUser {
public:
    // Presses on the XTest keyboard those of the keys that a keyboard of the user's holds now.
    static void holdAgain(Display* display, const KeyboardDevices& devices, const KeySet& keys);
    // The XTest keyboard let go of these keys: they are held for the user no more.
    static void forget(const KeySet& keys);
    // Lets go of every key held for the user, whether or not the user still holds it: no one
    // would let go of them once this process has ended.
    static void releaseAll();
};

}  // namespace tavrel::platform::x11
