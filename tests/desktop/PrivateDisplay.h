#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QStringList>

// An X server of the test's own (Xvfb, with a black screen of the given size, and perhaps
// further options: `-extension XTEST` for a server without XTest) for a program that the test
// starts on it. A red window covers the right half of the screen, the left half's width rounded
// down, so that a picture of the screen shows which part it took; it has the keyboard, as
// another program's window in front would.
class PrivateDisplay {
public:
    explicit PrivateDisplay(QSize size, const QStringList& serverOptions = {});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N" once the server answers and the red half is on screen; empty when it did not start.
    const QByteArray& name() const { return name_; }
    // Whether the screen shows red in that column; black otherwise.
    bool isRedAt(int x) const { return x >= size_.width() / 2; }

private:
    QSize size_;
    QProcess server_;
    QByteArray name_;
    void* client_ = nullptr;
};
