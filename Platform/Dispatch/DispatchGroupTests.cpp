/*
 * Tests counting, notification timing, waiting with deadlines and the stop on an unbalanced leave.
 * Waits use patience(), a 30-second deadline, so a broken group fails a test instead of hanging
 * it.
 */
#include "Platform/Dispatch/DispatchGroup.h"

#include "Platform/Dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pf {
namespace {

using namespace std::chrono_literals;

DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

TEST(DispatchGroupTest, NotifyRunsOnceAfterTheLastLeave) {
    DispatchGroup group;
    const auto queue = DispatchQueue::makeSerial("test.notify");
    std::atomic<int> left{0};
    std::atomic<int> notified{0};
    int leftWhenNotified = -1;
    DispatchSemaphore done;
    for (int i = 0; i < 3; ++i) {
        group.enter();
    }
    group.notify(queue, [&] {
        // Recording left shows that the notification ran only after all three leaves, not after an
        // earlier one.
        leftWhenNotified = left.load();
        notified.fetch_add(1);
        done.signal();
    });
    for (int i = 0; i < 3; ++i) {
        // The sleeps spread the leaves out, so a notification posted too early would read a
        // smaller value.
        std::this_thread::sleep_for(1ms);
        left.fetch_add(1);
        group.leave();
    }
    ASSERT_TRUE(done.wait(patience()));
    EXPECT_EQ(leftWhenNotified, 3);
    group.enter();
    group.leave();  // a later empty moment must not repeat the old notification
    // An empty sync on the serial queue runs after anything posted before it, so a repeated
    // notification would be counted by now.
    queue->sync([] {});
    EXPECT_EQ(notified.load(), 1);
}

TEST(DispatchGroupTest, NotifyOnAnEmptyGroupRunsAtOnce) {
    DispatchGroup group;
    DispatchSemaphore done;
    group.notify(DispatchQueue::global(), [&] { done.signal(); });
    EXPECT_TRUE(done.wait(patience()));
}

TEST(DispatchGroupTest, WaitTimesOutWhileWorkIsOutstandingAndSucceedsAfter) {
    DispatchGroup group;
    // An empty group succeeds even with a deadline of now.
    EXPECT_TRUE(group.wait(dispatchTimeNow()));
    group.enter();
    const DispatchTime start = dispatchTimeNow();
    EXPECT_FALSE(group.wait(start + 20ms));
    // The failed wait returned no earlier than its deadline.
    EXPECT_GE(dispatchTimeNow(), start + 20ms);
    // The leave comes from another thread while this one is blocked in wait.
    std::thread leaver([&] { group.leave(); });
    EXPECT_TRUE(group.wait(patience()));
    leaver.join();
}

TEST(DispatchGroupTest, AsyncWorkCountsAndCopiesShareTheGroup) {
    std::atomic<int> ran{0};
    DispatchSemaphore notified;
    {
        DispatchGroup group;
        const DispatchGroup copy = group;
        for (int i = 0; i < 100; ++i) {
            copy.async(DispatchQueue::global(), [&] { ran.fetch_add(1); });
        }
        // The group handle dies here; its work and notification keep the count alive.
        group.notify(DispatchQueue::global(), [&] { notified.signal(); });
    }
    // The notification fires only after all 100 leaves, so ran must read 100.
    ASSERT_TRUE(notified.wait(patience()));
    EXPECT_EQ(ran.load(), 100);
}

TEST(DispatchGroupDeathTest, UnbalancedLeave) {
    // The threadsafe style runs the death check by re-executing the test binary rather than
    // forking this multithreaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DispatchGroup group;
    EXPECT_DEATH(group.leave(), "Unbalanced call to DispatchGroup::leave");
}

}  // namespace
}  // namespace pf
