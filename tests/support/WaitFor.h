#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace tavrel::test {

// Runs the event loop until the condition holds or the deadline passes; true if it held. The
// thread stays in the event loop all the while. QTest::qWaitFor sleeps 10 ms between its turns
// with the events unhandled, which a busy machine stretches to tens of ms, and which a watch of
// the GUI thread's stalls counts against the program.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const QDeadlineTimer deadline(timeout);
    // Ends each wait for events soon, so that a condition that no event of this thread tells of
    // is seen as well.
    QTimer wake;
    wake.start(std::chrono::milliseconds(5));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop until a call queued now on this thread has run: queued calls run in
// order, so every one queued before it has run too.
inline bool waitForPostedCalls() {
    bool done = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
    return waitFor([&done] { return done; });
}

// Waits for the condition without running this thread's events: work that another thread
// ends meanwhile cannot hand its result over to this thread yet. True if it held in time.
template <typename Condition>
bool waitWithoutEvents(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tavrel::test
