#pragma once

#include "platform/PrivateTempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tavrel::test {

// The tavrel binary run as a user runs it, in a process of its own, with a home folder (and so
// a settings folder) and a temporary directory that are fresh for each run.
class TavrelProcess {
public:
    TavrelProcess();
    ~TavrelProcess();
    TavrelProcess(const TavrelProcess&) = delete;
    TavrelProcess& operator=(const TavrelProcess&) = delete;

    QProcessEnvironment& environment() { return environment_; }
    // The command line's arguments after the program's name.
    QStringList& arguments() { return arguments_; }
    QString homePath() const { return home_.path(); }
    QString tempPath() const { return home_.filePath(QStringLiteral("tmp")); }
    // Where Qt keeps the program's settings under this home.
    QString settingsFile() const { return home_.filePath(QStringLiteral(".config/Tavrel/Tavrel.conf")); }

    void start();
    // Shares the runtime folder of another run, as two starts by one user do.
    void shareRuntimeFolderOf(const TavrelProcess& other);
    QString runtimeFolder() const { return environment_.value(QStringLiteral("XDG_RUNTIME_DIR")); }
    // Where the run answers later starts on this display (Xvfb's DISPLAY names no screen).
    QString instanceSocket() const;
    // A viewable X window of the process (by its _NET_WM_PID) of the EWMH window type
    // (_NET_WM_WINDOW_TYPE_ + `type`: the main window is NORMAL, a file dialog DIALOG, the toast
    // UTILITY); 0 when none.
    unsigned long findWindow(const char* type = "NORMAL") const;
    // The main window, once it is mapped; 0 at the deadline.
    unsigned long waitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The window's client area on the screen.
    static QRect screenGeometry(unsigned long window);
    // The X window that has the keyboard focus; 0 when none.
    static unsigned long inputFocus();
    // The window the window manager names active (_NET_ACTIVE_WINDOW); 0 when none.
    static unsigned long activeWindow();
    // Asks the window to close, as the close button of its frame does (WM_DELETE_WINDOW).
    static void closeWindow(unsigned long window);
    // Pings the window as a window manager does (_NET_WM_PING) and waits for its answer, which
    // its GUI thread gives once it has handled what was queued for it before: work of the
    // program's that finished before the ping is then done on that thread too. False when no
    // answer came within the time.
    static bool answersPing(unsigned long window, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // SIGTERM, then the exit; false when the process did not end within the time.
    bool terminate(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    QProcess& process() { return process_; }

private:
    PrivateTempDir home_ = PrivateTempDir::create(QStringLiteral("tavrel-e2e-home-"));
    QProcessEnvironment environment_;
    QStringList arguments_;
    QProcess process_;
};

}  // namespace tavrel::test
