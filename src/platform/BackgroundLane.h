#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tavrel {

// One owner's pieces of background work, run on backgroundPool() in the order given, one
// after another on one pool thread, which waits a little for the next piece before it goes
// back to the pool. A task per piece wakes whichever pool thread has been idle longest, so a
// transfer's chunk work wandered over every core and pushed the connection's threads off
// theirs; the same thread, woken for each piece, stays where it was. The wait covers the
// turn of a fast link, where those wakes count; over a slower one the pool is left idle
// between turns (the application's end waits for an idle pool) and a piece takes a thread
// afresh.
class BackgroundLane {
public:
    static constexpr std::chrono::milliseconds defaultLinger{2};

    explicit BackgroundLane(std::chrono::milliseconds linger = defaultLinger);
    // Lets the thread go as soon as the pieces queued so far have run; does not wait for them,
    // so their owners wait for their own (through the futures) before the state they use goes.
    ~BackgroundLane();
    BackgroundLane(const BackgroundLane&) = delete;
    BackgroundLane& operator=(const BackgroundLane&) = delete;

    // Queues `work`; its result, or what it threw, comes through the future.
    template <typename Work>
    std::future<std::invoke_result_t<Work>> run(Work work) {
        auto job = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
        std::future<std::invoke_result_t<Work>> result = job->get_future();
        post([job] { (*job)(); });
        return result;
    }

private:
    struct Queue;
    void post(std::function<void()> piece);
    // The lane's pool task: runs the pieces as they come and sleeps between them, until the
    // queue has stayed empty for the linger or the lane is released.
    static void drain(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
};

}  // namespace tavrel
