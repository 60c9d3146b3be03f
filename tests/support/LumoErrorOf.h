#pragma once

#include "link/LumoError.h"

#include <QString>

#include <functional>

namespace tavrel::test {

// The text of the LumoError that the action throws; a marker text when it throws none, so the
// comparison with the expected text fails visibly.
inline QString lumoErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const LumoError& e) {
        return e.description();
    }
    return QStringLiteral("(no LumoError)");
}

}  // namespace tavrel::test
