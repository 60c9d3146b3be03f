#pragma once

#include "link/LumoError.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tavrel::test {

// Runs a driver coroutine to its end on the test's event loop, with a deadline, and hands
// back its value or rethrows its exception. (QCoro::waitFor would never return if the task
// threw.)
template <typename T>
struct Settled {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Settled<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T>
std::shared_ptr<Settled<T>> start(QCoro::Task<T>&& task) {
    auto out = std::make_shared<Settled<T>>();
    settle(std::move(task), out);
    return out;
}

template <typename T>
T finish(const std::shared_ptr<Settled<T>>& out, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (!waitFor([&] { return out->done; }, timeout)) throw std::runtime_error("the task did not end in time");
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return finish(start(std::move(task)), timeout);
}

// The text of the LumoError the task ends with; a test failure when it ends otherwise.
template <typename T>
QString lumoErrorOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const LumoError& error) {
        return error.description();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the task succeeded";
    return {};
}

}  // namespace tavrel::test
