#pragma once

#include <cstdint>
#include <optional>

namespace tavrel::platform {

// Stored bindings keep the key codes of the Apple ANSI keyboard (the key's position, not its
// symbol) and the Carbon modifier mask. This table links each such key to the X keysym that a
// US layout prints on it; keysym values are the X protocol's own numbers.
std::optional<std::uint32_t> keysymForMacKeyCode(std::uint32_t macKeyCode);

// The reverse: an upper-case Latin letter is taken as its lower-case key.
std::optional<std::uint32_t> macKeyCodeForKeysym(std::uint32_t keysym);

// Carbon modifier bits as stored in bindings.
inline constexpr std::uint32_t carbonCommandKey = 0x100;
inline constexpr std::uint32_t carbonShiftKey = 0x200;
inline constexpr std::uint32_t carbonOptionKey = 0x800;
inline constexpr std::uint32_t carbonControlKey = 0x1000;

}  // namespace tavrel::platform
