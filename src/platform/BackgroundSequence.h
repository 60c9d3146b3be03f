#pragma once

#include "platform/BackgroundLane.h"

#include <functional>
#include <future>

namespace tavrel {

// Pieces of work run on a lane one after another, in the order given, with at most one in
// flight: then() first waits for the piece before it. A piece's failure comes out of the next
// then() or settle(), exactly once. One owner at a time; the lane must outlive the sequence.
class BackgroundSequence {
public:
    explicit BackgroundSequence(BackgroundLane& lane) : lane_(lane) {}
    // Waits for the piece in flight; its failure is dropped.
    ~BackgroundSequence() { waitQuietly(); }
    BackgroundSequence(const BackgroundSequence&) = delete;
    BackgroundSequence& operator=(const BackgroundSequence&) = delete;

    // Throws what the piece before it threw, and then starts nothing.
    void then(std::function<void()> work) {
        settle();
        inFlight_ = lane_.run(std::move(work));
    }
    // Waits for the piece in flight and throws what it threw.
    void settle() {
        if (inFlight_.valid()) inFlight_.get();
    }
    void waitQuietly() noexcept {
        if (inFlight_.valid()) inFlight_.wait();
        inFlight_ = {};
    }

private:
    BackgroundLane& lane_;
    std::future<void> inFlight_;
};

}  // namespace tavrel
