#pragma once

#include <cstdint>
#include <vector>

namespace tavrel::platform {

// The keysyms on the key with this native scan code (an X key code) in the display's keyboard
// mapping, in the mapping's column order: plain, shifted, then the other groups. A keypad key
// carries its digit in the shifted column, the one that Num Lock selects. Empty when there is
// no such key or no X11 display.
std::vector<std::uint32_t> keysymsForScanCode(std::uint32_t scanCode);

}  // namespace tavrel::platform
