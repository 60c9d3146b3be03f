#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tavrel::test {

// Holds the threads that pass it (a seam of the program's called on its own threads) until the
// test opens it. Copies share one gate, so a seam that captures a copy keeps it alive for as
// long as a thread waits there.
class Gate {
public:
    void open() {
        const std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }
    // Waits until the gate is open.
    void pass() const {
        std::unique_lock lock(state_->mutex);
        state_->opened.wait(lock, [this] { return state_->open; });
    }
    // Waits at most `limit`, so that a test that fails before it opens the gate leaves no
    // thread held for good; whether the gate was opened.
    bool pass(std::chrono::milliseconds limit) const {
        std::unique_lock lock(state_->mutex);
        return state_->opened.wait_for(lock, limit, [this] { return state_->open; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavrel::test
