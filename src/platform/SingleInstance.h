#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace tavrel::platform {

// One running program per user and X display. The first start holds an exclusive lock on
// "tavrel-<display>.lock" and listens on "tavrel-<display>.socket", both in the user's runtime
// folder; a later start finds the lock taken, asks the holder over the socket to come to the
// front and leaves. The kernel drops the lock of a killed program, so a socket it left behind
// is known to be stale and is replaced; anything else at the socket's path is left alone.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,     // this process runs the program; activationRequested() may follow
        handedOver,  // another process has been asked to come to the front; end quietly
        unreachable, // another process holds the lock but does not answer; problem() says why
    };

    // `display` names the X display, as in DISPLAY; the screen number does not count.
    explicit SingleInstance(const QString& display, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this process's role, waiting up to `patience` for a starting holder to answer.
    // Blocks; call it on the GUI thread before the window exists. A primary whose runtime
    // folder or socket cannot be used still runs, with problem() saying what is missing.
    Role claim(std::chrono::milliseconds patience);

    // The end has begun: a later start no longer reaches this process; it waits for the lock,
    // which goes with this object, and then runs as the first.
    void stopAnswering();

    // Empty when all is well; otherwise one sentence for the user.
    const QString& problem() const { return problem_; }

    // The user's runtime folder: XDG_RUNTIME_DIR when it is a folder of this user's, else a
    // folder of ours, mode 0700, in the temporary directory. Empty when neither can be had.
    static QString runtimeFolder();
    // The display as a file-name part: host and display number, without the screen.
    static QString displayKey(const QString& display);

signals:
    void activationRequested();

private:
    bool tryLock();
    bool askHolder(std::chrono::milliseconds patience);
    void listen();
    void answer();

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QString problem_;
};

}  // namespace tavrel::platform
