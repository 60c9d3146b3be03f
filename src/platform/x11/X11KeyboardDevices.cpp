/*
 * Reads which keys are down, keyboard by keyboard, through Xlib and the XInput extension.
 * readKeyboards checks for XInput 2, finds the master keyboard that typing goes to, and records
 * for each slave attached to it whether it is an XTest device and which keys it holds. downOnXTest
 * merges such a reading without asking the server again, while downOnCore asks for the core state
 * at the moment of its own call. Key sets are indexed by X keycode.
 */
#include "platform/x11/X11KeyboardDevices.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace tavrel::platform::x11 {
namespace {

// The version passed in is the one that this client announces, 2.0. A server with XInput 1 alone
// passes the first test and fails the second.
bool hasXInput2(Display* display) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(display, &major, &minor) == Success;
}

// The master keyboard paired with the client's pointer, the one XTest's key events go to. A
// client that has not used a pointer yet has none; the server then gives it the first master,
// as it does here.
int typingMaster(Display* display, const XIDeviceInfo* devices, int count) {
    int pointer = 0;
    // The client pointer is a master, and a master's attachment is the id of the master paired
    // with it, here the keyboard.
    if (XIGetClientPointer(display, None, &pointer))
        for (int i = 0; i < count; ++i)
            if (devices[i].deviceid == pointer) return devices[i].attachment;
    for (int i = 0; i < count; ++i)
        if (devices[i].use == XIMasterKeyboard) return devices[i].deviceid;
    // No device has this id, so readKeyboards then matches no slave.
    return -1;
}

bool isXTestDevice(Display* display, int device) {
    // True asks for the atom only if it exists already: when nobody has interned the name, no
    // device can carry the property.
    const Atom property = XInternAtom(display, "XTEST Device", True);
    if (property == None) return false;
    int count = 0;
    Atom* properties = XIListProperties(display, device, &count);
    const bool found = std::find(properties, properties + count, property) != properties + count;
    XFree(properties);
    return found;
}

// The state is a run of records of different classes, such as keys, buttons and valuators, each of
// its own size. The walk therefore steps by the length that each record gives in bytes.
void addKeys(KeySet& keys, const XDeviceState& state) {
    const XInputClass* item = state.data;
    for (int i = 0; i < state.num_classes; ++i) {
        if (item->c_class == KeyClass) {
            const auto* keyState = reinterpret_cast<const XKeyState*>(item);
            // One bit for each keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
            for (int code = 0; code < keyState->num_keys && code < 256; ++code)
                if (keyState->keys[code / 8] & (1 << (code % 8))) keys.set(std::size_t(code));
        }
        item = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(item) + item->length);
    }
}

// The key state comes from XInput 1 requests, which need the device opened first. A device that
// does not open, or gives no state, counts as having no keys down.
KeySet downOn(Display* display, int id) {
    KeySet keys;
    XDevice* device = XOpenDevice(display, XID(id));
    if (!device) return keys;
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
        addKeys(keys, *state);
        XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
    return keys;
}

}  // namespace

std::vector<KeyboardKeys> readKeyboards(Display* display) {
    std::vector<KeyboardKeys> keyboards;
    if (!hasXInput2(display)) return keyboards;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    const int master = typingMaster(display, info, count);
    for (int i = 0; i < count; ++i) {
        // Floating slaves have a use value of their own and drop out here, as do the keyboards of
        // other masters.
        if (info[i].use != XISlaveKeyboard || info[i].attachment != master) continue;
        const int id = info[i].deviceid;
        keyboards.push_back({id, isXTestDevice(display, id), downOn(display, id)});
    }
    XIFreeDeviceInfo(info);
    return keyboards;
}

KeySet downOnXTest(const std::vector<KeyboardKeys>& keyboards) {
    KeySet keys;
    for (const auto& keyboard : keyboards)
        if (keyboard.xtest) keys |= keyboard.down;
    return keys;
}

KeySet downOnCore(Display* display) {
    // 32 bytes make 256 bits, one for each keycode, in the same bit order as in addKeys.
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    KeySet keys;
    for (std::size_t code = 0; code < 256; ++code)
        if (keymap[code / 8] & (1 << (code % 8))) keys.set(code);
    return keys;
}

}  // namespace tavrel::platform::x11
