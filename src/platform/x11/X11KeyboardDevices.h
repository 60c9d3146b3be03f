#pragma once

#include <X11/Xlib.h>

#include <bitset>
#include <vector>

namespace tavrel::platform::x11 {

using KeySet = std::bitset<256>;

// One keyboard behind the core keyboard that XTest types on: the server's XTest keyboard, or a
// keyboard of the user's own (every other keyboard attached to the same master), with the keys
// down on it. The server keeps the keys of each apart: a press is undone only by a release on
// the same device, a modifier already down on a device is not pressed there again, and a
// release on any of them lets the key go on the core keyboard. The XTest keyboard is not this
// process's alone: programs that type for the user (remote desktops, input sharing, on-screen
// keyboards) press the user's keys there.
struct KeyboardKeys {
    int device = 0;
    bool xtest = false;
    KeySet down;
};

// Empty when the server lacks XInput 2.
std::vector<KeyboardKeys> readKeyboards(Display* display);

// The keys down on the XTest keyboards among them.
KeySet downOnXTest(const std::vector<KeyboardKeys>& keyboards);

// The keys down on the core keyboard.
KeySet downOnCore(Display* display);

}  // namespace tavrel::platform::x11
