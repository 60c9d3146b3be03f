#pragma once

#include "platform/BackgroundPool.h"
#include "support/WaitFor.h"

#include <QCoreApplication>

namespace tavrel::test {

// No task of the background pool runs or waits.
inline bool backgroundPoolIdle() {
    return backgroundPool().activeThreadCount() == 0;
}

// Runs the event loop until the background pool is idle and the events its work posted are
// handled, with nothing new started by them; false if that does not come about in time.
inline bool settleBackgroundWork() {
    const auto idle = [] { return backgroundPoolIdle(); };
    for (int round = 0; round < 1000; ++round) {
        if (!waitFor(idle)) return false;
        QCoreApplication::sendPostedEvents();
        if (idle()) return true;
    }
    return false;
}

}  // namespace tavrel::test
