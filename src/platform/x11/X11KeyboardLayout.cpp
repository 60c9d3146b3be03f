#include "platform/KeyboardLayout.h"

#include "platform/x11/X11Connection.h"

namespace tavrel::platform {

std::uint32_t keysymForScanCode(std::uint32_t scanCode) {
    xcb_connection_t* c = x11::guiConnection();
    if (!c || scanCode == 0 || scanCode > 255) return 0;
    return x11::keysymForKeycode(c, xcb_keycode_t(scanCode));
}

}  // namespace tavrel::platform
