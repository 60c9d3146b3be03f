#pragma once

#include <atomic>
#include <chrono>

namespace tavrel {

// When the disk work of one transfer last got a step done; marked on the thread that does the
// work and read on the owner's. The step time-out of a transfer that waits for its disk ends it
// only when the disk has got nothing done for the whole step: a slow disk that keeps writing
// has not stopped answering.
class DiskProgress {
public:
    using Clock = std::chrono::steady_clock;

    void mark() noexcept { last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
    // The clock's epoch until the first mark.
    Clock::time_point last() const noexcept {
        return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed)));
    }

private:
    std::atomic<Clock::rep> last_{0};
};

}  // namespace tavrel
