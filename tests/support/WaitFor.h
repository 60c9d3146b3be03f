#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

namespace tavrel::test {

// Runs the event loop until the condition holds or the deadline passes; true if it held.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return QTest::qWaitFor(condition, int(timeout.count()));
}

// Runs the event loop until a call queued now on this thread has run: queued calls run in
// order, so every one queued before it has run too.
inline bool waitForPostedCalls() {
    bool done = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
    return waitFor([&done] { return done; });
}

}  // namespace tavrel::test
