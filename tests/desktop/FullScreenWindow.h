#pragma once

// Another program's window that fills the screen in the window manager's full-screen state, a
// black one: a video player or a presentation, as the user would have in front.
class FullScreenWindow {
public:
    FullScreenWindow();
    ~FullScreenWindow();
    FullScreenWindow(const FullScreenWindow&) = delete;
    FullScreenWindow& operator=(const FullScreenWindow&) = delete;

    // True once the window manager shows it full screen and has given it the keyboard.
    bool waitUntilInFront();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};
