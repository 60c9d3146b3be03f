#pragma once

#include "platform/BackgroundTask.h"

#include <QPromise>

#include <chrono>
#include <functional>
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
    // so a piece owns (shares) whatever it uses.
    ~BackgroundLane();
    BackgroundLane(const BackgroundLane&) = delete;
    BackgroundLane& operator=(const BackgroundLane&) = delete;

    // Queues `work`; the task awaits it and resumes the awaiting coroutine on its own thread
    // (which needs a running event loop) with its result or what it threw.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work>> run(Work work) {
        using T = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<detail::BackgroundOutcome<T>>>();
        QFuture<detail::BackgroundOutcome<T>> future = promise->future();
        promise->start();
        post([promise, work = std::make_shared<Work>(std::move(work))] {
            promise->addResult(detail::outcomeOf(*work));
            promise->finish();
        });
        return detail::awaitOutcome<T>(std::move(future));
    }
    // Queues `piece`, which nothing awaits; it must not throw.
    void post(std::function<void()> piece);

private:
    struct Queue;
    // The lane's pool task: runs the pieces as they come and sleeps between them, until the
    // queue has stayed empty for the linger or the lane is released.
    static void drain(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
};

}  // namespace tavrel
