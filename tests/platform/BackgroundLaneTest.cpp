#include "platform/BackgroundLane.h"
#include "platform/BackgroundPool.h"

#include "support/AwaitTask.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

bool poolIdle() {
    return backgroundPool().activeThreadCount() == 0;
}

// Leaves `count` idle threads in the pool, so that a task started now could go to any of them.
void warmUpPool(int count) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started = 0;
    for (int i = 0; i < count; ++i) {
        backgroundPool().start([&started, released] {
            ++started;
            released.wait();
        });
    }
    EXPECT_TRUE(waitFor([&] { return started == count; }));
    release.set_value();
    EXPECT_TRUE(waitFor(poolIdle));
}

}  // namespace

// One piece at a time, in the order given; a failure stays with its own piece.
TEST(BackgroundLane, RunsPiecesInOrderOneAtATime) {
    BackgroundLane lane;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::shared_ptr<Settled<int>>> results;
    for (int i = 0; i < 40; ++i) {
        results.push_back(start(lane.run([&, i] {
            if (++running > 1) overlapped = true;
            if (i % 10 == 0) std::this_thread::yield();
            order.push_back(i);
            --running;
            if (i == 7) throw std::runtime_error("piece 7");
            return i * i;
        })));
    }
    for (int i = 0; i < 40; ++i) {
        if (i == 7) {
            EXPECT_THROW(finish(results[i]), std::runtime_error);
            continue;
        }
        EXPECT_EQ(finish(results[i]), i * i);
    }
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// Pieces that come one after another, each after the one before has finished, all find the
// same pool thread, although the pool has others idle.
TEST(BackgroundLane, KeepsOnePoolThreadBetweenPieces) {
    warmUpPool(6);
    BackgroundLane lane(1h);
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 8; ++i) threads.push_back(await(lane.run([] { return std::this_thread::get_id(); })));
    for (const std::thread::id& id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// The thread goes back to the pool once nothing has come for the linger, or at once when the
// lane is released; a piece after that still runs.
TEST(BackgroundLane, GivesTheThreadBackWhenIdleOrReleased) {
    ASSERT_TRUE(waitFor(poolIdle));
    {
        BackgroundLane lane(1h);
        await(lane.run([] {}));
        EXPECT_FALSE(poolIdle()) << "the thread waits for the next piece";
    }
    EXPECT_TRUE(waitFor(poolIdle, 5s)) << "released";

    BackgroundLane lane(20ms);
    await(lane.run([] {}));
    EXPECT_TRUE(waitFor(poolIdle, 5s)) << "after the linger";
    EXPECT_EQ(await(lane.run([] { return 5; })), 5);
}

// Releasing the lane does not drop what was queued: the owner awaits its tasks.
TEST(BackgroundLane, PiecesQueuedBeforeTheReleaseStillRun) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<std::shared_ptr<Settled<int>>> results;
    {
        BackgroundLane lane(1h);
        results.push_back(start(lane.run([opened] {
            opened.wait();
            return 1;
        })));
        for (int i = 2; i <= 4; ++i) results.push_back(start(lane.run([i] { return i; })));
    }
    gate.set_value();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(finish(results[i]), i + 1);
    EXPECT_TRUE(waitFor(poolIdle, 5s));
}
