#pragma once

#include <X11/Xlib.h>

#include <bitset>
#include <vector>

namespace tavrel::platform::x11 {

using KeySet = std::bitset<256>;

// The keyboards behind the core keyboard that XTest types on: the server's XTest keyboard and
// the user's own (every other keyboard attached to the same master). The server keeps the keys
// of each apart: a press is undone only by a release on the same device, a modifier already down
// on a device is not pressed there again, and a release on any of them lets the key go on the
// core keyboard.
class KeyboardDevices {
public:
    // Without devices when the server lacks XInput 2.
    static KeyboardDevices read(Display* display);

    KeySet downOnXTest(Display* display) const { return downOn(display, xtest_); }
    KeySet downOnUsers(Display* display) const { return downOn(display, users_); }

private:
    static KeySet downOn(Display* display, const std::vector<XID>& devices);

    std::vector<XID> xtest_;
    std::vector<XID> users_;
};

// The keys down on the core keyboard.
KeySet downOnCore(Display* display);

// Whether the device is one of the server's XTest devices, which carry a property of that name.
bool isXTestDevice(Display* display, int device);

}  // namespace tavrel::platform::x11
