#pragma once

#include <functional>
#include <system_error>

namespace tavrel::test {

// The errno of the std::system_error that the action throws, or 0 when it throws none.
inline int errnoOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

}  // namespace tavrel::test
