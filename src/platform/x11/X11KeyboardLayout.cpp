/*
 * Lists the keysyms of the key with a given X keycode, from a keymap read anew at each call.
 */
#include "platform/KeyboardLayout.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

namespace tavrel::platform {

std::vector<std::uint32_t> keysymsForScanCode(std::uint32_t scanCode) {
    xcb_connection_t* c = x11::guiConnection();
    // A keycode has 8 bits: 294 would wrap to 38, another key.
    if (!c || scanCode == 0 || scanCode > 255) return {};
    return x11::Keymap::read(c).keysymsOf(xcb_keycode_t(scanCode));
}

}  // namespace tavrel::platform
