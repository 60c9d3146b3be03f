#pragma once

#include "platform/FileDialogs.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <memory>
#include <optional>

namespace tavrel {

namespace detail {

// The one answer of a dialog. A dialog that goes away unanswered (the application quits)
// counts as cancelled, so the waiting action still ends.
class DialogAnswerSlot {
public:
    DialogAnswerSlot() { promise_.start(); }
    ~DialogAnswerSlot() { answer(std::nullopt); }
    QFuture<std::optional<QString>> future() { return promise_.future(); }
    void answer(std::optional<QString> path) {
        if (answered_) return;
        answered_ = true;
        promise_.addResult(std::move(path));
        promise_.finish();
    }

private:
    QPromise<std::optional<QString>> promise_;
    bool answered_ = false;
};

}  // namespace detail

// Shows a dialog through one of the FileDialogs calls and lets a coroutine wait for its
// answer: `show` gets the answer callback to hand to the dialog.
template <typename Show>
QCoro::Task<std::optional<QString>> awaitDialog(Show show) {
    auto slot = std::make_shared<detail::DialogAnswerSlot>();
    QFuture<std::optional<QString>> future = slot->future();
    show(FileDialogs::Answer([slot](std::optional<QString> path) { slot->answer(std::move(path)); }));
    slot.reset();
    return [](QFuture<std::optional<QString>> answer) -> QCoro::Task<std::optional<QString>> {
        co_return co_await answer;
    }(std::move(future));
}

}  // namespace tavrel
