/*
 * Plays a user's keyboard and mouse through the XTest extension, over an X connection of its own.
 * Every method but the destructor needs that connection to have opened. Input requests end in an
 * XSync, so the server has processed them by the time the call returns. Pressed keysyms are
 * remembered until released, so that destruction can undo what a test left down, along with a
 * changed auto-repeat rate.
 */
#include "XTestKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Shared by the whole process, as Xlib's error handler takes no user data; grab() clears it before
// each attempt.
bool refused = false;
int recordError(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) refused = true;
    return 0;
}

}  // namespace

XTestKeyboard::XTestKeyboard() : display_(XOpenDisplay(nullptr)) {}

XTestKeyboard::~XTestKeyboard() {
    if (!display_) return;
    // Both the pressed keys and the repeat rate belong to the server and would outlast this
    // connection.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        XTestFakeKeyEvent(dpy(display_), XKeysymToKeycode(dpy(display_), *it), False, CurrentTime);
    if (savedRepeat_)
        XkbSetAutoRepeatRate(dpy(display_), XkbUseCoreKbd, savedRepeat_->first, savedRepeat_->second);
    XSync(dpy(display_), False);
    XCloseDisplay(dpy(display_));
}

void XTestKeyboard::press(std::uint32_t keysym) {
    XTestFakeKeyEvent(dpy(display_), XKeysymToKeycode(dpy(display_), keysym), True, CurrentTime);
    XSync(dpy(display_), False);
    held_.push_back(keysym);
}

void XTestKeyboard::release(std::uint32_t keysym) {
    XTestFakeKeyEvent(dpy(display_), XKeysymToKeycode(dpy(display_), keysym), False, CurrentTime);
    XSync(dpy(display_), False);
    // Drops every entry for the keysym, so one release also settles a key pressed twice.
    std::erase(held_, keysym);
}

void XTestKeyboard::chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) {
    for (const auto m : modifiers) press(m);
    press(key);
    release(key);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) release(*it);
}

void XTestKeyboard::moveTo(int x, int y) {
    XTestFakeMotionEvent(dpy(display_), -1, x, y, CurrentTime);
    XSync(dpy(display_), False);
}

void XTestKeyboard::click(int x, int y) {
    Display* d = dpy(display_);
    moveTo(x, y);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

bool XTestKeyboard::grab(std::uint32_t keysym, unsigned modifiers) {
    Display* d = dpy(display_);
    // Errors from earlier requests go to the previous handler and are not counted against this
    // grab.
    XSync(d, False);
    refused = false;
    const XErrorHandler previous = XSetErrorHandler(recordError);
    XGrabKey(d, XKeysymToKeycode(d, keysym), modifiers, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey has no reply: a refusal arrives as an error, which this round trip brings in while
    // recordError is still installed.
    XSync(d, False);
    XSetErrorHandler(previous);
    return !refused;
}

bool XTestKeyboard::grabKeyboard() {
    Display* d = dpy(display_);
    const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(d, False);
    return status == GrabSuccess;
}

void XTestKeyboard::ungrabKeyboard() {
    XUngrabKeyboard(dpy(display_), CurrentTime);
    XSync(dpy(display_), False);
}

void XTestKeyboard::setAutoRepeat(unsigned delay, unsigned interval) {
    Display* d = dpy(display_);
    // Only the first call saves the rate; after calls with 200/20 and then 100/10, the destructor
    // still restores the one from before both.
    if (!savedRepeat_) {
        unsigned oldDelay = 0, oldInterval = 0;
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &oldDelay, &oldInterval);
        savedRepeat_.emplace(oldDelay, oldInterval);
    }
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
    XSync(d, False);
}

unsigned XTestKeyboard::keycode(std::uint32_t keysym) {
    return XKeysymToKeycode(dpy(display_), keysym);
}

bool XTestKeyboard::lockOn(std::uint32_t lockKey) {
    XkbStateRec xkb{};
    XkbGetState(dpy(display_), XkbUseCoreKbd, &xkb);
    // With locked_mods 0x12 and a lock key on modifier 0x02, the result is 0x02, so the lock is
    // on.
    return (xkb.locked_mods & XkbKeysymToModifiers(dpy(display_), lockKey)) != 0;
}

void XTestKeyboard::setLock(std::uint32_t lockKey, bool on) {
    // A press toggles the lock, so pressing when the state already matches would flip it the wrong
    // way.
    if (lockOn(lockKey) == on) return;
    press(lockKey);
    release(lockKey);
}
