#pragma once

// The pointer of the test's X server as a second client sees it: the wheel turned through
// XTEST wherever the pointer is, and whether the server has let the last click go.
class XTestPointer {
public:
    XTestPointer();
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    // Notches down the page when positive, up when negative.
    void turnWheel(int notches);

    // Whether the server reports every button up. A window manager that grabs the buttons of
    // the windows it manages (to focus on click) freezes the pointer at each press until it
    // lets the press through to the window, so a fake release stays held in the server until
    // then, while keys go on to the window with the focus.
    bool buttonsUp();

private:
    void* display_ = nullptr;
};
