#pragma once

#include <QTimer>

#include <chrono>

namespace tavrel::test {

// A timer of the test's own, started with the same length right after a time-out of the
// program's (or longer): once it has run out, that time-out has fallen due (and run, or been
// held back).
class DueTimer {
public:
    explicit DueTimer(std::chrono::milliseconds length) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(length);
    }
    bool passed() const { return !timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace tavrel::test
