/*
 * Runs queued pieces through a single pool task, which post() starts when none is running and
 * drain() ends once the queue stays empty. Both hold the Queue by shared_ptr, so the task can
 * outlive the lane; its mutex guards the pieces and both flags.
 */
#include "platform/BackgroundLane.h"

#include "platform/BackgroundPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tavrel {

struct BackgroundLane::Queue {
    explicit Queue(std::chrono::milliseconds linger) : linger(linger) {}

    const std::chrono::milliseconds linger;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pieces;
    // True from the post() that starts a drain task until that task gives up, so at most one runs
    // per lane.
    bool running = false;
    bool released = false;
};

BackgroundLane::BackgroundLane(std::chrono::milliseconds linger) : queue_(std::make_shared<Queue>(linger)) {}

BackgroundLane::~BackgroundLane() {
    const std::lock_guard lock(queue_->mutex);
    queue_->released = true;
    queue_->wake.notify_one();
}

void BackgroundLane::post(std::function<void()> piece) {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->pieces.push_back(std::move(piece));
        if (queue_->running) {
            queue_->wake.notify_one();
            return;
        }
        queue_->running = true;
    }
    backgroundPool().start([queue = queue_] { drain(queue); });
}

void BackgroundLane::drain(const std::shared_ptr<Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        // The mutex is released while this sleeps. A queued piece or a released lane ends the wait
        // at once.
        queue->wake.wait_for(lock, queue->linger, [&] { return !queue->pieces.empty() || queue->released; });
        // Emptiness alone decides the exit, so pieces queued before the release still run. As
        // running is cleared under the lock, a post() either gets its piece in before this test or
        // starts a new task.
        if (queue->pieces.empty()) {
            queue->running = false;
            return;
        }
        std::function<void()> piece = std::move(queue->pieces.front());
        queue->pieces.pop_front();
        // Unlocked, so that post() never waits for a piece and a piece may post to its own lane.
        lock.unlock();
        piece();
        // Its captures (a chunk, say) go before the lock is taken again, not under it.
        piece = nullptr;
        lock.lock();
    }
}

}  // namespace tavrel
