#pragma once

#include <QObject>
#include <QPointer>

namespace tavrel {

// Thrown inside a controller's coroutine when it resumes after its controller was destroyed:
// it unwinds the coroutine without touching the dead object. Deliberately no std::exception,
// so that no handler of real failures takes it for one.
struct ControllerGone {};

template <typename T>
void ensureAlive(const QPointer<T>& self) {
    if (!self) throw ControllerGone{};
}

}  // namespace tavrel
