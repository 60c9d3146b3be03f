#include "platform/x11/X11RawKeys.h"

#include "platform/x11/X11Connection.h"

#include <xcb/xinput.h>

#include <cstdlib>

namespace tavrel::platform::x11 {

RawKeyReleases::RawKeyReleases(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present) return;
    // Qt selects its own events on the root window for all devices; the slot of the master
    // devices is left to us, so neither selection replaces the other.
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    const auto cookie = xcb_input_xi_select_events_checked(connection, rootWindow(connection), 1, &mask.header);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        return;
    }
    opcode_ = extension->major_opcode;
}

std::optional<xcb_keycode_t> RawKeyReleases::releasedKey(const xcb_generic_event_t* event) const {
    if (!opcode_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) return std::nullopt;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != *opcode_ || generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return std::nullopt;
    const auto* release = reinterpret_cast<const xcb_input_raw_key_release_event_t*>(event);
    if (release->detail > 255) return std::nullopt;
    return xcb_keycode_t(release->detail);
}

}  // namespace tavrel::platform::x11
