#pragma once

#include <QObject>
#include <QThread>

namespace tavrel {

// The controllers and the transfer coordinator live on the GUI thread and are entered only
// there: a debug build stops a call that arrives on another thread at the entry point it
// took, instead of letting it race with that thread. Release builds check nothing.
inline void assertOwnThread(const QObject* owner) {
    Q_ASSERT_X(QThread::currentThread() == owner->thread(), "assertOwnThread",
               "a controller or the transfer coordinator was called from another thread");
}

}  // namespace tavrel
