/*
 * Drives the real main queue from gtest's main thread. Work is posted from other threads, and the
 * tests check that run, runUntil and the wake-up descriptor run it on the main thread in order and
 * that stops and deadlines end loops. They also cover queues and timers targeting the main queue,
 * sync calls from other threads, and an item that runs the loop itself. SetUp drains leftover
 * work, so each test starts with an empty queue and a cleared descriptor.
 */
#include "Platform/Dispatch/RunLoop.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchTimerSource.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pf {
namespace {

using namespace std::chrono_literals;

DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

// True only when poll reports the descriptor readable within the timeout; 0 ms just looks without
// waiting.
bool isReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd descriptor{fd, POLLIN, 0};
    return poll(&descriptor, 1, static_cast<int>(timeout.count())) == 1;
}

// Gtest runs tests on the main thread, so these tests drive the real main queue.
class RunLoopTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RunLoop::isMainThread());
        // A deadline of now drains once and returns; it also consumes any stop left pending.
        loop_.runUntil(dispatchTimeNow());  // leaves no work from earlier tests
    }
    RunLoop& loop_ = RunLoop::main();
};

TEST_F(RunLoopTest, RunExecutesMainQueueWorkOnTheMainThreadUntilStopped) {
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            DispatchQueue::main()->async([&, i] {
                EXPECT_TRUE(RunLoop::isMainThread());
                EXPECT_TRUE(DispatchQueue::main()->isCurrent());
                order.push_back(i);
            });
        }
        // Queued after the 100 items, so run() ends only once they have all run in queue order.
        DispatchQueue::main()->async([&] { loop_.stop(); });
    });
    loop_.run();
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRunAndEarlyStopEndsTheNextRun) {
    std::thread stopper([&] {
        std::this_thread::sleep_for(10ms);
        loop_.stop();
    });
    loop_.run();
    stopper.join();
    // This stop comes before run(), so the next run drains once and returns.
    loop_.stop();
    loop_.run();  // returns at once
    SUCCEED();
}

TEST_F(RunLoopTest, RunUntilReturnsWhenTheConditionHoldsOrTheDeadlinePasses) {
    bool flag = false;
    // The hop through a global queue means the flag is set on the main queue, so only the loop's
    // own drains can make the condition true.
    DispatchQueue::global()->async([&] { DispatchQueue::main()->async([&] { flag = true; }); });
    EXPECT_TRUE(loop_.runUntil([&] { return flag; }, patience()));
    const DispatchTime deadline = dispatchTimeAfter(20ms);
    EXPECT_FALSE(loop_.runUntil([] { return false; }, deadline));
    EXPECT_GE(dispatchTimeNow(), deadline);
}

TEST_F(RunLoopTest, WakeUpDescriptorDrivesAForeignLoop) {
    const int fd = loop_.wakeUpFileDescriptor();
    EXPECT_FALSE(isReadable(fd, 0ms));
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) {
            DispatchQueue::main()->async([&] { ran.fetch_add(1); });
        }
    });
    poster.join();
    // 1000 items exceed one 256-item batch, so the first drain leaves work and the descriptor
    // readable.
    ASSERT_TRUE(isReadable(fd, 30000ms));
    loop_.drainMainQueue();
    EXPECT_GT(ran.load(), 0);
    EXPECT_LT(ran.load(), 1000);  // a bounded batch, so the foreign loop stays responsive
    // Each drain runs at most 256 items, so 1000 items take four drains.
    while (isReadable(fd, 0ms)) {
        loop_.drainMainQueue();
    }
    EXPECT_EQ(ran.load(), 1000);
}

TEST_F(RunLoopTest, QueuesTargetingTheMainQueueAndMainQueueTimersRunOnTheMainThread) {
    const auto child =
        DispatchQueue::makeSerial("test.ui", DispatchQoS::unspecified, DispatchQueue::main());
    const auto timer = DispatchTimerSource::create(DispatchQueue::main());
    bool childRan = false, timerFired = false;
    // The child queue's turn is scheduled on the main queue, so its item runs on the main thread
    // even though it was posted from another thread.
    std::thread poster([&] { child->async([&] { childRan = RunLoop::isMainThread(); }); });
    timer->setEventHandler([&] {
        timerFired = RunLoop::isMainThread();
        timer->cancel();
    });
    timer->schedule(dispatchTimeAfter(5ms));
    timer->resume();
    EXPECT_TRUE(loop_.runUntil([&] { return childRan && timerFired; }, patience()));
    poster.join();
}

TEST_F(RunLoopTest, SyncOntoTheMainQueueFromAnotherThreadRunsOnTheMainThread) {
    bool ranOnMain = false;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        // Blocks until the loop below runs the item, since the main queue never lets another
        // thread run an item inline.
        DispatchQueue::main()->sync([&] { ranOnMain = RunLoop::isMainThread(); });
        returned = true;
        DispatchQueue::main()->async([] {});  // wakes the loop to re-check the condition
    });
    EXPECT_TRUE(loop_.runUntil([&] { return returned.load(); }, patience()));
    caller.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, AMainQueueItemThatRunsTheRunLoopKeepsTheQueueGoing) {
    // As a modal dialog does: an item waits, running the loop, for work queued after it
    // (from this thread and from another), which must run meanwhile and in order.
    std::vector<std::string> order;
    bool nestedDone = false;
    DispatchQueue::main()->async([&] {
        order.push_back("outer begins");
        DispatchQueue::main()->async([&] { order.push_back("queued from inside"); });
        std::thread([&] { DispatchQueue::main()->async([&] { order.push_back("queued from another thread"); }); }).join();
        // The nested loop runs the items waiting behind the outer one, which has already been
        // taken: the item queued at the outer level, then the one queued from inside, then the one
        // from the other thread.
        nestedDone = loop_.runUntil([&] { return order.size() == 4; }, patience());
        order.push_back("outer ends");
    });
    // Queued before the loop starts, so it already waits behind the outer item when the nesting
    // begins.
    DispatchQueue::main()->async([&] { order.push_back("queued before the nesting"); });
    ASSERT_TRUE(loop_.runUntil([&] { return order.size() == 5; }, patience()));
    EXPECT_TRUE(nestedDone);
    // Queue order holds inside the nesting too.
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "queued before the nesting", "queued from inside",
                                               "queued from another thread", "outer ends"}));

    // And the queue still works afterwards.
    bool after = false;
    DispatchQueue::main()->async([&] { after = true; });
    EXPECT_TRUE(loop_.runUntil([&] { return after; }, patience()));
}

TEST(RunLoopDeathTest, DrainingOffTheMainThread) {
    // The threadsafe style re-runs the test binary for the death test, which the thread inside it
    // calls for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Draining from a thread other than the main thread must stop the process with the PF_FATAL
    // message.
    EXPECT_DEATH(std::thread([] { RunLoop::main().drainMainQueue(); }).join(),
                 "only be drained on the main thread");
}

}  // namespace
}  // namespace pf
