#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace tavrel::platform::x11 {

// Real key releases of the whole display, whichever client has the keyboard: XInput 2 raw
// events. The server sends them for what the keyboard itself does, never for auto-repeat, and
// (to clients of XInput 2.1 and later, as Qt's connection is) also while another client has
// grabbed the keyboard.
class RawKeyReleases {
public:
    // Selects them on the connection's root window. Not valid when the server lacks XInput 2.
    explicit RawKeyReleases(xcb_connection_t* connection);

    bool valid() const { return opcode_.has_value(); }
    // The key code of a raw key release, none for any other event.
    std::optional<xcb_keycode_t> releasedKey(const xcb_generic_event_t* event) const;

private:
    std::optional<std::uint8_t> opcode_;
};

}  // namespace tavrel::platform::x11
