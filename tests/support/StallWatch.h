#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tavrel::test {

// The longest gap between the ticks of a timer (10 ms unless told) while it lives: how long the
// GUI thread was kept from its events; longestStallMs() is how much later than due the latest
// tick came. A 100 ms tick, as the transfer benchmark's watchdog has, samples a long transfer
// without counting every short slip of a busy machine's scheduler.
//
// A thread of its own wakes at the same interval meanwhile: how late it woke is the share of a
// busy machine's scheduler, measured in the same run, that no code of the program's caused.
// withinMs(limit) allows the GUI thread that much and what the scheduler took on top; by
// default the stall a user does not notice.
class StallWatch {
public:
    static constexpr qint64 unnoticedStallMs = 20;

    explicit StallWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(10)) : interval_(interval) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start(interval_);
    }
    ~StallWatch() {
        stop_ = true;
        control_.join();
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }
    qint64 longestStallMs() const { return std::max<qint64>(0, longestMs() - interval_.count()); }
    qint64 schedulerStallMs() const { return schedulerStall_; }
    bool withinMs(qint64 limit = unnoticedStallMs) const { return longestStallMs() <= limit + schedulerStallMs(); }
    std::string report() const {
        return std::to_string(longestStallMs()) + " ms, the scheduler alone " + std::to_string(schedulerStallMs()) + " ms";
    }

private:
    void watchScheduler() {
        using clock = std::chrono::steady_clock;
        while (!stop_) {
            const auto due = clock::now() + interval_;
            std::this_thread::sleep_until(due);
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - due).count();
            schedulerStall_ = std::max<qint64>(schedulerStall_, late);
        }
    }

    std::chrono::milliseconds interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<qint64> schedulerStall_ = 0;
    std::thread control_{[this] { watchScheduler(); }};
};

}  // namespace tavrel::test
