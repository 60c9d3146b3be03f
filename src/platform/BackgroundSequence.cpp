/*
 * Compares the pieces queued, counted by the owner, with those done, counted on the lane, to tell
 * whether the sequence has settled.
 */
#include "platform/BackgroundSequence.h"

namespace tavrel {
namespace {

QCoro::Task<> endedWith(std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
    co_return;
}

}  // namespace

void BackgroundSequence::then(std::function<void()> work) {
    ++queued_;
    lane_.post([state = state_, work = std::move(work)] {
        // Declared first, so it counts the piece on the early return too, and only after a failure
        // has been stored.
        const Counted counted{*state};
        if (state->failure) return;
        try {
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
    });
}

QCoro::Task<> BackgroundSequence::settled() {
    // Equal counts mean that no piece is left to write failure; the acquire pairs with the release
    // in Counted, so it can be read here.
    if (state_->done.load(std::memory_order_acquire) == queued_) return endedWith(state_->failure);
    return after([] {});
}

}  // namespace tavrel
