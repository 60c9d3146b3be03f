#pragma once

#include "platform/BackgroundLane.h"

#include <QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace tavrel {

// Pieces of work run on a lane one after another, in the order given. Once a piece has
// failed, the later ones are skipped and its failure comes out of every later settled() and
// after(). Nothing here waits: the owner awaits the tasks. One owner at a time; the lane
// must outlive the sequence, and the pieces own (share) what they use.
class BackgroundSequence {
public:
    explicit BackgroundSequence(BackgroundLane& lane) : lane_(lane), state_(std::make_shared<State>()) {}
    BackgroundSequence(const BackgroundSequence&) = delete;
    BackgroundSequence& operator=(const BackgroundSequence&) = delete;

    void then(std::function<void()> work);
    // Ends once every piece queued so far has run, with the failure of the first that failed;
    // at once, without a turn of the lane, when they have run already.
    QCoro::Task<> settled();
    // Runs `work` after every piece queued so far, unless one of them failed; ends with its
    // result or what it threw (which the later pieces do not see).
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work>> after(Work work) {
        ++queued_;
        return lane_.run([state = state_, work = std::move(work)]() mutable {
            const Counted counted{*state};
            if (state->failure) std::rethrow_exception(state->failure);
            return work();
        });
    }

private:
    // Written on the lane only; `done` hands each piece's effects over to the owner.
    struct State {
        std::exception_ptr failure;
        std::atomic<quint64> done{0};
    };
    struct Counted {
        State& state;
        ~Counted() { state.done.fetch_add(1, std::memory_order_release); }
    };

    BackgroundLane& lane_;
    std::shared_ptr<State> state_;
    quint64 queued_ = 0;
};

}  // namespace tavrel
