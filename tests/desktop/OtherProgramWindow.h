#pragma once

#include <QRect>

// Another program's plain window, of a client of its own, that has the keyboard while the
// test types: where key presses go that no grab takes. In the full-screen look it is black and
// fills the screen in the window manager's full-screen state: a video player or a
// presentation, as the user would have in front.
class OtherProgramWindow {
public:
    enum class Look { plain, fullScreen };

    explicit OtherProgramWindow(QRect geometry, Look look = Look::plain);
    ~OtherProgramWindow();
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Raises the window and gives it the keyboard; true once the display says it has it.
    bool takeFocus();
    bool hasFocus() const;
    // True once the window manager shows it full screen and has given it the keyboard.
    bool waitUntilFullScreenInFront();
    // Key presses that reached the window since it was made.
    int keyPresses();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int keyPresses_ = 0;
};
