#pragma once

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <map>

namespace tavrel::platform::x11 {

// The keyboards attached to the core keyboard, as the GUI's connection sees them, with their raw
// key events selected one device at a time. Raw events of the master keyboard would be simpler,
// but the server keeps those from a client whose own grab of the keyboard is active, as each hot
// key's grab is from its press until this process has read it; a slave's come all the same.
class KeyboardSlaves {
public:
    // Reads the devices anew and selects the raw presses and releases of every keyboard
    // attached to the core keyboard. False when the server does not answer.
    bool refresh(xcb_connection_t* connection);

    bool attached(xcb_input_device_id_t device) const { return slaves_.contains(device); }
    // The server's XTest keyboards carry a property of that name.
    bool isXTest(xcb_input_device_id_t device) const;

private:
    // Attached keyboards, and whether each is an XTest keyboard.
    std::map<xcb_input_device_id_t, bool> slaves_;
};

}  // namespace tavrel::platform::x11
