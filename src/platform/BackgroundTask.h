#pragma once

#include "platform/BackgroundPool.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace tavrel {

namespace detail {

// What a background job ended with. Exceptions travel as they are: QtConcurrent would wrap
// every non-Qt exception in QUnhandledException and the caller would lose its type.
template <typename T>
struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct BackgroundOutcome<void> {
    std::exception_ptr error;
};

template <typename Work>
BackgroundOutcome<std::invoke_result_t<Work>> outcomeOf(Work& work) {
    using T = std::invoke_result_t<Work>;
    BackgroundOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            work();
        else
            outcome.value.emplace(work());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <typename T>
QCoro::Task<T> awaitOutcome(QFuture<BackgroundOutcome<T>> future) {
    BackgroundOutcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace detail

// Runs blocking work on a thread of backgroundPool() and resumes the awaiting coroutine on
// its own thread (which needs a running event loop) with the result or the exception.
// The work owns copies of everything it needs: the caller may go away meanwhile.
// Not a coroutine itself: GCC 12 mishandles moved lambda captures inside coroutine bodies.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work) {
    using T = std::invoke_result_t<Work>;
    using Outcome = detail::BackgroundOutcome<T>;
    QFuture<Outcome> future = QtConcurrent::run(&backgroundPool(), [work = std::move(work)]() mutable {
        return detail::outcomeOf(work);
    });
    return detail::awaitOutcome<T>(std::move(future));
}

}  // namespace tavrel
