/*
 * Runs openbox as a child process for as long as the object lives, and tells when it is ready to
 * manage windows. Construction only starts it, so a test has to call waitUntilRunning() before
 * relying on it.
 */
#include "WindowManager.h"

#include "support/WaitFor.h"

#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// An EWMH manager names its check window in this root property.
bool announced() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Asking for type XA_WINDOW gives no items if the property is missing or of another type,
        // so one item means that a manager has announced itself.
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data) == Success) {
            found = items == 1;
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace

// openbox runs its startup command once it is fully up; the command leaves a mark.
WindowManager::WindowManager() : directory_(tavrel::PrivateTempDir::create(QStringLiteral("tavrel-wm-"))) {
    process_.setProgram(QStringLiteral("openbox"));
    process_.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                           QStringLiteral("touch ") + directory_.filePath(QStringLiteral("ready"))});
    process_.start();
}

// Gives openbox five seconds to end by itself, then kills it; the last wait collects the process
// in either case.
WindowManager::~WindowManager() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
}

bool WindowManager::waitUntilRunning() {
    const QString ready = directory_.filePath(QStringLiteral("ready"));
    return process_.waitForStarted() &&
           tavrel::test::waitFor([&] { return QFileInfo::exists(ready) && announced(); });
}
