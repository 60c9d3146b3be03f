#pragma once

#include <QObject>

namespace tavrel::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that a request to end
// the program ends it the way closing its window does: the event loop returns and every owner
// removes what it made. One instance at a time; the default actions come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on, before there is an application object to tell: one that
    // comes meanwhile waits in the pipe and is reported once the event loop runs. The first thing
    // main does; the constructor does it too when main has not.
    static void catchEarly();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether a signal has come in: one read before the event loop ran finds no loop to end.
    bool requested() const { return requested_; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    bool requested_ = false;
};

}  // namespace tavrel::platform
