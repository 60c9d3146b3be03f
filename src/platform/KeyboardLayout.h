#pragma once

#include <cstdint>

namespace tavrel::platform {

// The keysym printed first on the key with this native scan code (an X key code) in the
// display's keyboard mapping; 0 when there is no such key or no X11 display.
std::uint32_t keysymForScanCode(std::uint32_t scanCode);

}  // namespace tavrel::platform
