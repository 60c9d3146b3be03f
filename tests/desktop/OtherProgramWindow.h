#pragma once

#include <QRect>

// Another program's plain window, of a client of its own, that has the keyboard while the
// test types: where key presses go that no grab takes.
class OtherProgramWindow {
public:
    explicit OtherProgramWindow(QRect geometry);
    ~OtherProgramWindow();
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Raises the window and gives it the keyboard; true once the display says it has it.
    bool takeFocus();
    bool hasFocus() const;
    // Key presses that reached the window since it was made.
    int keyPresses();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int keyPresses_ = 0;
};
