#pragma once

#include "platform/PrivateTempDir.h"

#include <QProcess>

// A window manager (openbox) on the test's X server for the life of the object, for tests of
// what a managed desktop does with focus and activation.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once the manager has finished starting up and manages new windows.
    bool waitUntilRunning();

private:
    tavrel::PrivateTempDir directory_;
    QProcess process_;
};
