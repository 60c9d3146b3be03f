#pragma once

#include "UserKeyboard.h"

#include <QByteArrayList>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <string>

namespace tavrel::test {

// A drag from another X client: the drag source helper in a process of its own, and a pointer
// (XTEST) that presses in its window, carries the drag over and lets go. Whatever the pointer
// reaches hears of the drag through XDND only.
class XdndDragSource {
public:
    // Where the helper's window stands on the screen, clear of the test's windows.
    static constexpr QRect window{1200, 200, 160, 160};

    // The data to drag, as the helper's options: "--url", URL ... and/or "--text", TEXT.
    explicit XdndDragSource(QStringList data);
    ~XdndDragSource();
    XdndDragSource(const XdndDragSource&) = delete;
    XdndDragSource& operator=(const XdndDragSource&) = delete;

    // Starts the helper and waits until its window is on screen.
    bool start();
    // Presses the left button in the helper's window and waits until its drag has begun.
    bool pickUp();
    // Moves the dragging pointer to the screen position.
    void moveTo(QPoint global);
    // Lets the button go and waits for the end of the drag; the helper's word for the outcome
    // ("copy", "ignore" ...), empty when it never came.
    std::string drop();

    // Whether the helper has reported the line so far.
    bool said(const QByteArray& line);
    QByteArrayList lines();

private:
    bool waitForLine(const QByteArray& line);

    QStringList data_;
    QProcess process_;
    QByteArrayList lines_;
    UserKeyboard pointer_;
};

}  // namespace tavrel::test
