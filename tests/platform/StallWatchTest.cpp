// The tests' watch of the GUI thread tells a freeze: the thread held for as long as a freeze
// lasts, by work that the event loop runs, is one, however busy the machine.
#include "support/StallWatch.h"
#include "support/WaitFor.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace tavrel::test;

TEST(StallWatch, AThreadHeldForAFreezeFroze) {
    const StallWatch watch;
    bool held = false;
    QTimer::singleShot(0, [&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(StallWatch::freezeMs));
        held = true;
    });
    ASSERT_TRUE(waitFor([&] { return held; }));
    EXPECT_TRUE(watch.froze()) << watch.report();
    EXPECT_GE(watch.longestMs(), StallWatch::freezeMs);
}
