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

}  // namespace tavrel::test
