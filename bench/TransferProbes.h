#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace tavrel::bench {

// Where the computer's side of a chunk's round trip goes, on the clock of this process: an
// acknowledgement handed over by the pairing session (its last byte read, on the pairing
// thread), the next chunk handed to the send function (on the GUI thread), and that chunk's
// write completed (its last byte handed to the socket, on the pairing thread).
class ChunkClock {
public:
    enum class Event { ackRead, chunkHandedOver, chunkWritten };

    void mark(Event event, qint64 sequence) {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(mutex_);
        times_[int(event)][sequence] = now;
    }

    // Medians in microseconds over every chunk after the first: from the previous chunk's
    // acknowledgement to this chunk `to`. Zero when nothing was measured.
    double medianMicros(Event to) const {
        const std::lock_guard lock(mutex_);
        std::vector<double> spans;
        for (const auto& [sequence, ack] : times_[int(Event::ackRead)]) {
            const auto& next = times_[int(to)];
            const auto found = next.find(sequence + 1);
            if (found != next.end()) spans.push_back(std::chrono::duration<double, std::micro>(found->second - ack).count());
        }
        if (spans.empty()) return 0;
        std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
        return spans[spans.size() / 2];
    }

private:
    mutable std::mutex mutex_;
    std::map<qint64, std::chrono::steady_clock::time_point> times_[3];
};

// The GUI thread's longest stall while it runs: a 100 ms timer on that thread records how late
// each of its ticks comes.
class StallWatchdog {
public:
    StallWatchdog() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestMs_ = std::max(longestMs_, since_.nsecsElapsed() / 1e6 - interval);
            since_.restart();
        });
        since_.start();
        timer_.start(int(interval));
    }

    double longestMs() const { return longestMs_; }

private:
    static constexpr double interval = 100;
    QTimer timer_;
    QElapsedTimer since_;
    double longestMs_ = 0;
};

}  // namespace tavrel::bench
