#pragma once

#include <xcb/xcb.h>

namespace tavrel::platform::x11 {

// The user's own key releases, on the GUI's connection, whichever client has the keyboard:
// XInput 2 raw events, which the server sends for what a keyboard itself does, never for
// auto-repeat, and (to clients of XInput 2.1 and later, as Qt's connection is) also while another
// client has grabbed the keyboard. Releases that come from an XTest device are left out: those
// are typed by a program (this one's chords among them), not let go by the user.
class UserKeyReleases {
public:
    using Listener = void (*)(xcb_keycode_t key, void* data);

    // Calls the listener on the GUI thread for every release from now on, in the order of the
    // display's events. Listeners stay for the life of the process. False when there is no X11
    // display with XInput 2, where no release will ever be told.
    static bool listen(Listener listener, void* data);
};

}  // namespace tavrel::platform::x11
