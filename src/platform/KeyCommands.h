#pragma once

#include "platform/MacKeyCodes.h"

#include <cstdint>

namespace tavrel::platform {

// Whether this process can type into other programs' windows: it can when the X11 display
// is reachable and offers the XTEST extension.
bool keyCommandsTrusted();

enum class KeyChordResult { posted, notTrusted, failed };

// Types Control + the key (a Mac key code, see MacKeyCodes.h) into the window that has the
// keyboard, the platform's copy and paste chord. Modifier keys that are still held down (the
// user's hot key, typically) are released first, so the chord carries Control alone, and are
// pressed again after it (lock keys excepted), as the user still holds them. Returns once the
// display has the events; it does not wait for the window to act on them.
KeyChordResult postControlChord(std::uint32_t macKeyCode);

// The chord's modifier as a Carbon mask (see MacKeyCodes.h).
inline constexpr std::uint32_t controlChordModifiers = carbonControlKey;

}  // namespace tavrel::platform
