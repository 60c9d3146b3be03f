/*
 * Plays a person at the X server over a client connection of its own, injecting keys, clicks and
 * wheel turns through XTest and reading back what the server holds. The constructor finds the
 * keyboards behind the first master keyboard, and key presses go out as core XTest events or as
 * events of the user's own device, depending on the source. Requests that change the server are
 * followed by an XSync, so their effect is in place when the method returns. Changes to mappings,
 * auto-repeat and device attachment first store the old state in members, from which the
 * destructor restores the server.
 */
#include "UserKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// An Xlib error handler gets no user data, so the result of a grab travels through this variable,
// which grabCode clears before each attempt.
bool refused = false;
// BadAccess is the server's answer when another client already holds the combination. Returning at
// all matters, since Xlib's default handler would end the process; the returned value itself is
// ignored.
int recordError(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) refused = true;
    return 0;
}

bool isXTestDevice(Display* d, int deviceId) {
    // With True the atom is only looked up, not created, so None means that nothing on this server
    // has ever named such a property and no device can carry it.
    const Atom property = XInternAtom(d, "XTEST Device", True);
    if (property == None) return false;
    int count = 0;
    Atom* properties = XIListProperties(d, deviceId, &count);
    const bool found = std::find(properties, properties + count, property) != properties + count;
    XFree(properties);
    return found;
}

// The keyboards attached to the first master keyboard (the core one): the user's, the first
// that is no XTest device, and the XTest keyboard.
std::pair<XDevice*, XDevice*> openKeyboards(Display* d) {
    // The server has to be told which XInput 2 version the client speaks before other XInput 2
    // requests. Without the extension both keyboards stay null and isOpen() is false.
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success)
        return {};
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
    const XIDeviceInfo* end = devices + count;
    const XIDeviceInfo* master = std::find_if(static_cast<const XIDeviceInfo*>(devices), end,
                                              [](const XIDeviceInfo& i) { return i.use == XIMasterKeyboard; });
    XDevice* user = nullptr;
    XDevice* xtest = nullptr;
    // If there is no master keyboard the loop does not run, and both results stay null.
    for (const XIDeviceInfo* i = devices; master != end && i != end; ++i) {
        if (i->use != XISlaveKeyboard || i->attachment != master->deviceid) continue;
        // The reference picks which of the two results this device may fill; the check below keeps
        // the first device of each kind, so later ones are not even opened.
        XDevice*& slot = isXTestDevice(d, i->deviceid) ? xtest : user;
        if (!slot) slot = XOpenDevice(d, XID(i->deviceid));
    }
    XIFreeDeviceInfo(devices);
    return {user, xtest};
}

// Reads the state from the device itself rather than from the core keyboard, which is what keeps
// the two keyboards' keys apart. A null device or a failed query gives an empty list.
std::vector<unsigned> keysDown(Display* d, void* device) {
    std::vector<unsigned> down;
    XDeviceState* state = device ? XQueryDeviceState(d, static_cast<XDevice*>(device)) : nullptr;
    if (!state) return down;
    auto* item = state->data;
    for (int i = 0; i < state->num_classes; ++i) {
        if (item->c_class == KeyClass) {
            const auto* keys = reinterpret_cast<XKeyState*>(item);
            // The state is a bitmap with eight keys per byte: key code 38 is bit 6 of byte 4. The
            // limit of 256 matches the 32 bytes of the array.
            for (int code = 0; code < keys->num_keys && code < 256; ++code)
                if (keys->keys[code / 8] & (1 << (code % 8))) down.push_back(unsigned(code));
        }
        // The class records differ in size, so the next one is found by the byte length that each
        // record carries, not by pointer arithmetic on the type.
        item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
    }
    XFreeDeviceState(state);
    return down;
}

}  // namespace

// When the display can't be opened, the device pointers keep their null defaults and isOpen()
// tells the caller. The other methods use the display without checking it.
UserKeyboard::UserKeyboard(KeySource source) : source_(source), display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const auto [user, xtest] = openKeyboards(dpy(display_));
    device_ = user;
    xtestDevice_ = xtest;
}

// Undoes everything in an order that matters: held keys and the button go up before the mappings
// are restored, because the server refuses a modifier mapping while a key concerned is down. The
// devices are closed before the connection they belong to.
UserKeyboard::~UserKeyboard() {
    if (!display_) return;
    attachKeyboard();
    removeMaster();
    // Calls sendKey rather than releaseCode, which would erase from held_ while this loop walks
    // it.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) sendKey(*it, false);
    if (buttonHeld_) XTestFakeButtonEvent(dpy(display_), 1, False, CurrentTime);
    XSync(dpy(display_), False);
    if (savedModifiers_) {
        XSetModifierMapping(dpy(display_), static_cast<XModifierKeymap*>(savedModifiers_));
        XFreeModifiermap(static_cast<XModifierKeymap*>(savedModifiers_));
    }
    // Newest first: if one key was changed twice, its second entry holds the first change, and the
    // oldest entry, applied last, brings back the original keysyms.
    for (auto it = savedKeys_.rbegin(); it != savedKeys_.rend(); ++it)
        XChangeKeyboardMapping(dpy(display_), int(it->first), int(it->second.size()),
                               reinterpret_cast<KeySym*>(it->second.data()), 1);
    if (savedRepeat_)
        XkbSetAutoRepeatRate(dpy(display_), XkbUseCoreKbd, savedRepeat_->first, savedRepeat_->second);
    for (void* device : {device_, xtestDevice_})
        if (device) XCloseDevice(dpy(display_), static_cast<XDevice*>(device));
    XSync(dpy(display_), False);
    XCloseDisplay(dpy(display_));
}

void UserKeyboard::press(std::uint32_t keysym) { pressCode(XKeysymToKeycode(dpy(display_), keysym)); }

void UserKeyboard::release(std::uint32_t keysym) { releaseCode(XKeysymToKeycode(dpy(display_), keysym)); }

// A core XTest event comes from the server's XTest keyboard, while the device variant comes from
// device_, which therefore must not be null for KeySource::ownKeyboard.
void UserKeyboard::sendKey(unsigned keycode, bool down) {
    if (source_ == KeySource::xtest)
        XTestFakeKeyEvent(dpy(display_), keycode, down, CurrentTime);
    else
        XTestFakeDeviceKeyEvent(dpy(display_), static_cast<XDevice*>(device_), keycode, down, nullptr, 0, CurrentTime);
}

// Records the key in held_ so that the destructor can let it go if the test ends early, for
// example on a failed assertion.
void UserKeyboard::pressCode(unsigned keycode) {
    sendKey(keycode, true);
    XSync(dpy(display_), False);
    held_.push_back(keycode);
}

void UserKeyboard::releaseCode(unsigned keycode) {
    sendKey(keycode, false);
    XSync(dpy(display_), False);
    // Removes every entry of the key, so a key pressed twice and released once no longer counts as
    // held.
    std::erase(held_, keycode);
}

// Releases in reverse, as fingers would: Control and Shift with a key gives Control down, Shift
// down, key down, key up, Shift up, Control up.
void UserKeyboard::chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) {
    for (const auto m : modifiers) press(m);
    press(key);
    release(key);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) release(*it);
}

void UserKeyboard::moveTo(int x, int y) {
    // Screen -1 stands for the screen that the pointer is on now.
    XTestFakeMotionEvent(dpy(display_), -1, x, y, CurrentTime);
    XSync(dpy(display_), False);
}

void UserKeyboard::click(int x, int y) {
    Display* d = dpy(display_);
    moveTo(x, y);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void UserKeyboard::pressButton() {
    XTestFakeButtonEvent(dpy(display_), 1, True, CurrentTime);
    XSync(dpy(display_), False);
    buttonHeld_ = true;
}

void UserKeyboard::releaseButton() {
    XTestFakeButtonEvent(dpy(display_), 1, False, CurrentTime);
    XSync(dpy(display_), False);
    buttonHeld_ = false;
}

void UserKeyboard::turnWheel(int notches) {
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const unsigned button = notches > 0 ? 5 : 4;
    // One press and release pair makes one notch, so -3 sends button 4 three times and 0 sends
    // nothing.
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        XTestFakeButtonEvent(dpy(display_), button, True, CurrentTime);
        XTestFakeButtonEvent(dpy(display_), button, False, CurrentTime);
    }
    XSync(dpy(display_), False);
}

// Asks the server for its current pointer state, so it also sees buttons that this object did not
// press.
bool UserKeyboard::buttonsUp() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(dpy(display_), DefaultRootWindow(dpy(display_)), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) == 0;
}

bool UserKeyboard::grab(std::uint32_t keysym, unsigned modifiers) {
    return grabCode(XKeysymToKeycode(dpy(display_), keysym), modifiers);
}

// XGrabKey has no reply, so a refusal arrives only as an asynchronous error. The first XSync
// delivers errors of earlier requests to the previous handler; the second waits for this grab's
// own error while recordError is still installed. The handler is shared by the whole process,
// which is why it is put back at once.
bool UserKeyboard::grabCode(unsigned keycode, unsigned modifiers) {
    Display* d = dpy(display_);
    XSync(d, False);
    refused = false;
    const XErrorHandler previous = XSetErrorHandler(recordError);
    XGrabKey(d, int(keycode), modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    XSetErrorHandler(previous);
    return !refused;
}

void UserKeyboard::ungrabCode(unsigned keycode, unsigned modifiers) {
    XUngrabKey(dpy(display_), int(keycode), modifiers, DefaultRootWindow(dpy(display_)));
    XSync(dpy(display_), False);
}

bool UserKeyboard::canGrab(std::uint32_t keysym, unsigned modifiers) {
    if (!grab(keysym, modifiers)) return false;
    // The ungrab must name the same key code and modifiers as the grab, or the combination would
    // stay taken.
    ungrabCode(keycode(keysym), modifiers);
    return true;
}

namespace {

// Every key code whose keysyms include the keysym, in any column.
std::vector<KeyCode> keycodesOf(Display* d, KeySym keysym) {
    int min = 0, max = 0, perKey = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &perKey);
    std::vector<KeyCode> result;
    for (int key = min; key <= max; ++key)
        for (int column = 0; column < perKey; ++column)
            if (syms[(key - min) * perKey + column] == keysym) {
                // The table is one flat array with perKey entries per key, starting at min: with
                // min 8 and perKey 7, column 1 of key 10 is entry 15. Stopping at the first match
                // lists a key once even if several columns carry the keysym.
                result.push_back(KeyCode(key));
                break;
            }
    XFree(syms);
    return result;
}

}  // namespace

// Only the first call stores the mapping, so several moves are undone together. The edit works on
// a second copy, as the saved one must stay untouched until the destructor hands it back.
bool UserKeyboard::moveModifier(std::uint32_t keysym, int row) {
    Display* d = dpy(display_);
    if (!savedModifiers_) savedModifiers_ = XGetModifierMapping(d);
    XModifierKeymap* map = XGetModifierMapping(d);
    for (const KeyCode keycode : keycodesOf(d, keysym)) {
        // Clearing the key from all eight rows first leaves it in the new row alone. Both calls
        // may return a different map, so the result has to replace the pointer.
        for (int other = 0; other < 8; ++other) map = XDeleteModifiermapEntry(map, keycode, other);
        map = XInsertModifiermapEntry(map, keycode, row);
    }
    const int status = XSetModifierMapping(d, map);
    XFreeModifiermap(map);
    XSync(d, False);
    return status == MappingSuccess;
}

// Every call saves the key's current keysyms, even for a key already changed; the destructor
// relies on that order.
void UserKeyboard::setKeysyms(unsigned keycode, std::vector<std::uint32_t> keysyms) {
    Display* d = dpy(display_);
    int perKey = 0;
    KeySym* old = XGetKeyboardMapping(d, KeyCode(keycode), 1, &perKey);
    savedKeys_.emplace_back(keycode, std::vector<unsigned long>(old, old + perKey));
    XFree(old);
    std::vector<KeySym> syms(keysyms.begin(), keysyms.end());
    // Fits the list to the server's number of columns, since the request sends exactly perKey
    // entries: with 7 columns and two keysyms given, five become NoSymbol, and surplus ones are
    // cut.
    syms.resize(std::size_t(perKey), NoSymbol);
    XChangeKeyboardMapping(d, int(keycode), perKey, syms.data(), 1);
    XSync(d, False);
}

// Searches from the highest key code down and returns 0 when every key carries a keysym. 0 can
// mean that because X key codes start at 8.
unsigned UserKeyboard::spareKeycode() {
    Display* d = dpy(display_);
    int min = 0, max = 0, perKey = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &perKey);
    unsigned spare = 0;
    for (int key = max; key >= min && !spare; --key) {
        bool empty = true;
        for (int column = 0; column < perKey; ++column) empty = empty && syms[(key - min) * perKey + column] == NoSymbol;
        if (empty) spare = unsigned(key);
    }
    XFree(syms);
    return spare;
}

namespace {

constexpr char addedMasterName[] = "tavrel test";

// The server names the keyboard of an added pair after the given name plus " keyboard", hence the
// suffix. Returns 0 when there is none, which is no device's id.
int masterKeyboardNamed(Display* d, const std::string& name) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
    int found = 0;
    for (int i = 0; i < count && !found; ++i)
        if (devices[i].use == XIMasterKeyboard && name + " keyboard" == devices[i].name) found = devices[i].deviceid;
    XIFreeDeviceInfo(devices);
    return found;
}

// The master the device is attached to; 0 when it floats.
int attachmentOf(Display* d, int device) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, device, &count);
    const int attachment = count == 1 && info->use != XIFloatingSlave ? info->attachment : 0;
    XIFreeDeviceInfo(info);
    return attachment;
}

}  // namespace

// The request does not report the new device's id, so it is looked up by name afterwards; a
// refused request shows as a missing device.
bool UserKeyboard::addMaster() {
    Display* d = dpy(display_);
    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = const_cast<char*>(addedMasterName);
    add.send_core = True;
    add.enable = True;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
    XSync(d, False);
    addedMaster_ = masterKeyboardNamed(d, addedMasterName);
    return addedMaster_ != 0;
}

// Does nothing without an added master, so the destructor can call it whether or not the test
// already did.
void UserKeyboard::removeMaster() {
    if (!addedMaster_) return;
    Display* d = dpy(display_);
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = addedMaster_;
    // Devices still attached to the master are left floating rather than moved to another one.
    remove.return_mode = XIFloating;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    XSync(d, False);
    addedMaster_ = 0;
}

// Needs an open device_. The master is noted before the detach, since afterwards the server no
// longer tells it. True only if the keyboard had a master and now floats.
bool UserKeyboard::floatKeyboard() {
    Display* d = dpy(display_);
    const int device = int(static_cast<XDevice*>(device_)->device_id);
    floatedFrom_ = attachmentOf(d, device);
    XIDetachSlaveInfo detach{};
    detach.type = XIDetachSlave;
    detach.deviceid = device;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&detach), 1);
    XSync(d, False);
    return floatedFrom_ != 0 && attachmentOf(d, device) == 0;
}

void UserKeyboard::attachKeyboard() {
    if (!floatedFrom_) return;
    Display* d = dpy(display_);
    XIAttachSlaveInfo attach{};
    attach.type = XIAttachSlave;
    attach.deviceid = int(static_cast<XDevice*>(device_)->device_id);
    attach.new_master = floatedFrom_;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&attach), 1);
    XSync(d, False);
    // Clearing the id makes a second call, such as the destructor's, do nothing.
    floatedFrom_ = 0;
}

bool UserKeyboard::grabKeyboard() {
    Display* d = dpy(display_);
    const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(d, False);
    return status == GrabSuccess;
}

void UserKeyboard::ungrabKeyboard() {
    XUngrabKeyboard(dpy(display_), CurrentTime);
    XSync(dpy(display_), False);
}

// Only the first call reads the old rate; a later one would otherwise save a value set here and
// restore that.
void UserKeyboard::setAutoRepeat(unsigned delay, unsigned interval) {
    Display* d = dpy(display_);
    if (!savedRepeat_) {
        unsigned oldDelay = 0, oldInterval = 0;
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &oldDelay, &oldInterval);
        savedRepeat_.emplace(oldDelay, oldInterval);
    }
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
    XSync(d, False);
}

unsigned UserKeyboard::keycode(std::uint32_t keysym) {
    return XKeysymToKeycode(dpy(display_), keysym);
}

std::vector<unsigned> UserKeyboard::keysDownOnXTestKeyboard() { return keysDown(dpy(display_), xtestDevice_); }

std::vector<unsigned> UserKeyboard::keysDownOnUserKeyboard() { return keysDown(dpy(display_), device_); }

// Combines held, latched and locked modifiers, then drops the lock keys' bits. With Num Lock on
// Mod2 (16) and Control (4) held, 20 becomes 4.
unsigned UserKeyboard::heldCoreModifiers() {
    Display* d = dpy(display_);
    XkbStateRec xkb{};
    XkbGetState(d, XkbUseCoreKbd, &xkb);
    const unsigned lockKeys = LockMask | XkbKeysymToModifiers(d, capsLock) | XkbKeysymToModifiers(d, numLock);
    return (xkb.base_mods | xkb.latched_mods | xkb.locked_mods) & ~lockKeys;
}

std::string UserKeyboard::heldKeys() {
    std::string text = "XTest keyboard:";
    for (const unsigned code : keysDownOnXTestKeyboard()) text += ' ' + std::to_string(code);
    text += ", user keyboard:";
    for (const unsigned code : keysDownOnUserKeyboard()) text += ' ' + std::to_string(code);
    return text + ", core modifiers: " + std::to_string(heldCoreModifiers());
}

// Needs all three checks: a plain key can be down without any modifier, and a latched or locked
// modifier can outlast its key.
bool UserKeyboard::nothingHeld() {
    return keysDownOnXTestKeyboard().empty() && keysDownOnUserKeyboard().empty() && heldCoreModifiers() == 0;
}

bool UserKeyboard::lockOn(std::uint32_t lockKey) {
    XkbStateRec xkb{};
    XkbGetState(dpy(display_), XkbUseCoreKbd, &xkb);
    return (xkb.locked_mods & XkbKeysymToModifiers(dpy(display_), lockKey)) != 0;
}

// A lock key toggles, so it is tapped only when the state differs from the one wanted. The tap
// comes from the same source as the other keys.
void UserKeyboard::setLock(std::uint32_t lockKey, bool on) {
    if (lockOn(lockKey) == on) return;
    press(lockKey);
    release(lockKey);
}
