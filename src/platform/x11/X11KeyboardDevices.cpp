#include "platform/x11/X11KeyboardDevices.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace tavrel::platform::x11 {
namespace {

bool hasXInput2(Display* display) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(display, &major, &minor) == Success;
}

// The master keyboard paired with the client's pointer, the one XTest's key events go to.
int typingMaster(Display* display) {
    int pointer = 0;
    if (!XIGetClientPointer(display, None, &pointer)) return -1;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, pointer, &count);
    const int keyboard = count == 1 ? info->attachment : -1;
    XIFreeDeviceInfo(info);
    return keyboard;
}

void addKeys(KeySet& keys, const XDeviceState& state) {
    const XInputClass* item = state.data;
    for (int i = 0; i < state.num_classes; ++i) {
        if (item->c_class == KeyClass) {
            const auto* keyState = reinterpret_cast<const XKeyState*>(item);
            for (int code = 0; code < keyState->num_keys && code < 256; ++code)
                if (keyState->keys[code / 8] & (1 << (code % 8))) keys.set(std::size_t(code));
        }
        item = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(item) + item->length);
    }
}

}  // namespace

KeyboardDevices KeyboardDevices::read(Display* display) {
    KeyboardDevices devices;
    if (!hasXInput2(display)) return devices;
    const int master = typingMaster(display);
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (info[i].use != XISlaveKeyboard || info[i].attachment != master) continue;
        (isXTestDevice(display, info[i].deviceid) ? devices.xtest_ : devices.users_).push_back(XID(info[i].deviceid));
    }
    XIFreeDeviceInfo(info);
    return devices;
}

KeySet KeyboardDevices::downOn(Display* display, const std::vector<XID>& devices) {
    KeySet keys;
    for (const XID id : devices) {
        XDevice* device = XOpenDevice(display, id);
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            addKeys(keys, *state);
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    return keys;
}

bool isXTestDevice(Display* display, int device) {
    const Atom property = XInternAtom(display, "XTEST Device", True);
    if (property == None) return false;
    int count = 0;
    Atom* properties = XIListProperties(display, device, &count);
    const bool found = std::find(properties, properties + count, property) != properties + count;
    XFree(properties);
    return found;
}

KeySet downOnCore(Display* display) {
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    KeySet keys;
    for (std::size_t code = 0; code < 256; ++code)
        if (keymap[code / 8] & (1 << (code % 8))) keys.set(code);
    return keys;
}

}  // namespace tavrel::platform::x11
