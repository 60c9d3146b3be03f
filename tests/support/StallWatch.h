#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tavrel::test {

// The longest gap between the ticks of a timer (10 ms unless told) while it lives: how long the
// GUI thread was kept from its events; longestStallMs() is how much later than due the latest
// tick came. A 100 ms tick, as the transfer benchmark's watchdog has, samples a long transfer
// without counting every short slip of a busy machine's scheduler.
class StallWatch {
public:
    explicit StallWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(10)) : interval_(interval) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start(interval_);
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }
    qint64 longestStallMs() const { return std::max<qint64>(0, longestMs() - interval_.count()); }

private:
    std::chrono::milliseconds interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

}  // namespace tavrel::test
