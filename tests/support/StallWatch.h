#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tavrel::test {

// The longest gap between the ticks of a 10 ms timer while it lives: how long the GUI thread
// was kept from its events; longestStallMs() is how much later than due the latest tick came.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start(interval);
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }
    qint64 longestStallMs() const { return std::max<qint64>(0, longestMs() - interval); }

private:
    static constexpr int interval = 10;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

}  // namespace tavrel::test
