#pragma once

#include <QString>

#include <X11/Xlib.h>

namespace tavrel::platform::x11 {

// Collects the X protocol errors of this thread's requests while it lives, instead of Xlib's
// default of ending the process. Errors of other threads go to the handler that was there
// before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for every request sent so far; the text of the first error, empty when none.
    QString sync();

private:
    Display* display_;
};

}  // namespace tavrel::platform::x11
