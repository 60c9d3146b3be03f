#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel::platform::x11 {

// The GUI's own X connection (the one whose events the Qt event loop reads), or null when the
// application does not run on X11.
xcb_connection_t* guiConnection();
xcb_window_t rootWindow(xcb_connection_t* connection);

// The key code that produces the keysym, looked up in the server's keyboard mapping (first
// column first, as the core protocol orders it).
std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, std::uint32_t keysym);
// The keysyms of the key in column order, without the empty columns.
std::vector<std::uint32_t> keysymsForKeycode(xcb_connection_t* connection, xcb_keycode_t keycode);
// The modifier bit that Num_Lock sets, 0 when the keyboard has none.
std::uint16_t numLockMask(xcb_connection_t* connection);

// Carbon modifier mask -> X modifier mask: command Super (Mod4), control Control,
// option Alt (Mod1), shift Shift.
std::uint16_t x11ModifierMask(std::uint32_t carbonModifiers);

}  // namespace tavrel::platform::x11
