/*
 * Collects X errors through one process-wide Xlib handler, installed by the first trap, that
 * consults a thread-local state. An error on the display trapped by the current thread is
 * swallowed and the first text kept; others go on to the previous handler.
 */
#include "platform/x11/X11ErrorTrap.h"

#include <mutex>

namespace tavrel::platform::x11 {
namespace {

struct TrapState {
    bool active = false;
    Display* display = nullptr;
    QString firstError;
};

thread_local TrapState trapState;
XErrorHandler previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event) {
    if (trapState.active && display == trapState.display) {
        if (trapState.firstError.isEmpty()) {
            char text[256] = {};
            XGetErrorText(display, event->error_code, text, sizeof text);
            trapState.firstError = QString::fromLocal8Bit(text);
        }
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(trapHandler); });
    trapState = {true, display, {}};
}

ErrorTrap::~ErrorTrap() {
    // Xlib reports an error when it reads it from the connection, so pending ones must come in
    // before the state is cleared.
    XSync(display_, False);
    trapState = {};
}

QString ErrorTrap::sync() {
    XSync(display_, False);
    return trapState.firstError;
}

}  // namespace tavrel::platform::x11
