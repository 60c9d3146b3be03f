#pragma once

#include "platform/MacKeyCodes.h"

#include <cstdint>

namespace tavrel::platform {

// Whether this process can type into other programs' windows: it can when the X11 display
// is reachable and offers the XTEST extension.
bool keyCommandsTrusted();

enum class KeyChordResult { posted, notTrusted, keyboardTaken, failed };

// Types Control + the key (a Mac key code, see MacKeyCodes.h) into the window that has the
// keyboard, the platform's copy and paste chord, with Control as its one modifier whatever the
// user holds: their modifiers are let go first, and those they still hold afterwards count as
// held again until they let go (lock keys excepted), so a key they tap next with them is not
// typed bare. Nothing stays down that the user does not hold. keyboardTaken when another
// program holds the whole keyboard (an open menu), which would get the chord instead; nothing is
// typed then. Returns once the display has the events; it does not wait for the window to act
// on them.
KeyChordResult postControlChord(std::uint32_t macKeyCode);

// Lets go of the modifiers that chords keep on for the user: nothing would once the process has
// ended.
void releaseKeysHeldForUser();

// The chord's modifier as a Carbon mask (see MacKeyCodes.h).
inline constexpr std::uint32_t controlChordModifiers = carbonControlKey;

}  // namespace tavrel::platform
