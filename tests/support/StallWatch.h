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

// The longest gap between the ticks of a 10 ms timer while it lives: how long the
// GUI thread was kept from its events; longestStallMs() is how much later than due the latest
// tick came.
//
// froze() tells a window that stopped answering: a gap of freezeMs or more. The faults that the
// tests guard against held the GUI thread for 200 ms and more (an image coded on it, a wait for
// another program or for a disk); its ordinary work (a toast shown, a status drawn) takes a few
// tens of ms on a slow or busy machine, and some 70 ms in a build under the sanitizers, which
// therefore allows three times as much. How short the stalls are, 20 ms at most, is a figure
// of the benchmarks in bench/, measured beside a reference in one run.
//
// A thread of its own wakes at the same interval meanwhile: how late it woke is the share of a
// busy machine's scheduler, measured in the same run, that no code of the program's caused; the
// report gives it beside the stall.
class StallWatch {
public:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 freezeMs = 300;
#else
    static constexpr qint64 freezeMs = 100;
#endif
    // A step of a slow disk or peer that takes this long freezes the window should the GUI
    // thread wait for it.
    static constexpr std::chrono::milliseconds freezingStep{freezeMs * 3 / 2};

    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start(tick);
    }
    ~StallWatch() {
        stop_ = true;
        control_.join();
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }
    qint64 longestStallMs() const { return std::max<qint64>(0, longestMs() - tick.count()); }
    qint64 schedulerStallMs() const { return schedulerStall_; }
    bool froze() const { return longestMs() >= freezeMs; }
    std::string report() const {
        return std::to_string(longestStallMs()) + " ms (a freeze from " + std::to_string(freezeMs - tick.count()) +
               " ms), the scheduler alone " + std::to_string(schedulerStallMs()) + " ms";
    }

private:
    void watchScheduler() {
        using clock = std::chrono::steady_clock;
        while (!stop_) {
            const auto due = clock::now() + tick;
            std::this_thread::sleep_until(due);
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - due).count();
            schedulerStall_ = std::max<qint64>(schedulerStall_, late);
        }
    }

    static constexpr std::chrono::milliseconds tick{10};
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<qint64> schedulerStall_ = 0;
    std::thread control_{[this] { watchScheduler(); }};
};

}  // namespace tavrel::test
