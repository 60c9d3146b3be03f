#pragma once

#include "platform/x11/X11KeyboardDevices.h"

#include <X11/Xlib.h>

#include <array>

namespace tavrel::platform::x11 {

// The keys of each row of the modifier map (Shift, Lock, Control, Mod1 ... Mod5).
using ModifierRows = std::array<KeySet, 8>;

// Modifiers that this process keeps on for the user after a chord. The chord lets go of the
// user's modifier keys on the core keyboard (see postControlChord); those the user still holds
// must count as held again afterwards, or the next key they tap with them would arrive bare.
// A press on the XTest keyboard would do it, but would stay down there after the user let go
// on their own keyboard, and letting it go later lifts the key on the core keyboard even if
// the user has pressed it again meanwhile. So their modifiers are locked instead, as a lock
// key locks its own, and unlocked as soon as no keyboard of the user's holds a key of them any
// more, as the user's raw key releases tell: an unlock takes nothing from a key the user
// presses anew. Everything runs on the GUI thread.
class HeldForUser {
public:
    // Locks the modifiers of those keys (lock keys left out) that a keyboard of the user's
    // holds now. Does nothing where the user's releases cannot be told, or the lock would stay.
    static void holdAgain(Display* display, const KeyboardDevices& devices, const ModifierRows& rows);
    // Unlocks every modifier held for the user, whether or not the user still holds it: before
    // a chord, which carries Control alone, and at the end of the process.
    static void letGo(Display* display);
    // The same on a connection of its own.
    static void letGo();
};

}  // namespace tavrel::platform::x11
