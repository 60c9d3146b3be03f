#pragma once

#include <QProcess>

// A compositing manager (xcompmgr) on the test's X server for the life of the object, so that
// windows can be translucent.
class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // True once it has taken the display's compositing-manager selection.
    bool waitUntilRunning();

private:
    QProcess process_;
};
