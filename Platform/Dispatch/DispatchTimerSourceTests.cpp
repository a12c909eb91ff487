/*
 * Checks DispatchTimerSource against the fixture's serial queue: one-shot and repeating fires, the
 * fire count in data(), missed fires gathered while suspended, leeway sharing a wake-up,
 * rescheduling, cancellation order and handler release, and dropping the last reference. Handlers
 * signal a DispatchSemaphore that the test waits on, bounded by a 30-second patience() deadline.
 * Where extra fires would matter, a short sleep followed by an empty sync on the queue lets any
 * further delivery land before the counts are read.
 */
#include "Platform/Dispatch/DispatchTimerSource.h"

#include "Platform/Dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pf {
namespace {

using namespace std::chrono_literals;

DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

// Handlers here use the test's locals: a repeating timer must be cancelled, and its
// cancellation handler seen, before they go away.
void cancelAndWait(DispatchSource& source) {
    DispatchSemaphore cancelled;
    source.setCancelHandler([cancelled] { cancelled.signal(); });
    source.cancel();
    EXPECT_TRUE(cancelled.wait(patience()));
}

class DispatchTimerSourceTest : public testing::Test {
protected:
    // queue_ is declared first, so it exists when timer_ is created from it.
    const DispatchQueueRef queue_ = DispatchQueue::makeSerial("test.timer");
    const std::shared_ptr<DispatchTimerSource> timer_ = DispatchTimerSource::create(queue_);
};

TEST_F(DispatchTimerSourceTest, OneShotTimerFiresOnceNoSoonerThanItsDeadline) {
    std::atomic<int> fires{0};
    DispatchTime firedAt;
    std::uint64_t data = 0;
    DispatchSemaphore fired;
    timer_->setEventHandler([&] {
        firedAt = dispatchTimeNow();
        // Read inside the handler, data() is the fire count of this delivery: 1 for a one-shot
        // timer.
        data = timer_->data();
        fires.fetch_add(1);
        fired.signal();
    });
    const DispatchTime deadline = dispatchTimeAfter(30ms);
    timer_->schedule(deadline);
    timer_->resume();
    ASSERT_TRUE(fired.wait(patience()));
    EXPECT_GE(firedAt, deadline);
    EXPECT_EQ(data, 1u);
    // Waits well past the point where a second fire could come, then syncs so anything already
    // queued has run.
    std::this_thread::sleep_for(50ms);
    queue_->sync([] {});
    EXPECT_EQ(fires.load(), 1);
}

TEST_F(DispatchTimerSourceTest, AnInfiniteIntervalFiresOnceWithoutOverflowing) {
    // Intervals near the duration's maximum, where start plus interval would overflow the time
    // point. The timer must still fire exactly once.
    for (const DispatchDuration interval : {DispatchDuration::max(), DispatchDuration::max() / 3}) {
        std::atomic<int> fires{0};
        DispatchSemaphore fired;
        timer_->setEventHandler([&] {
            fires.fetch_add(1);
            fired.signal();
        });
        timer_->schedule(dispatchTimeNow(), interval);
        timer_->resume();
        ASSERT_TRUE(fired.wait(patience()));
        std::this_thread::sleep_for(50ms);
        queue_->sync([] {});
        EXPECT_EQ(fires.load(), 1);
        // Suspending lets the next round reschedule. The resume after the loop balances the last
        // suspend before cancelling.
        timer_->suspend();
    }
    timer_->resume();
    cancelAndWait(*timer_);
}

TEST_F(DispatchTimerSourceTest, RepeatingTimerKeepsFiringOnItsSchedule) {
    std::vector<DispatchTime> times;
    DispatchSemaphore thirdFire;
    timer_->setEventHandler([&] {
        times.push_back(dispatchTimeNow());
        if (times.size() == 3) {
            thirdFire.signal();
        }
    });
    const DispatchTime start = dispatchTimeNow();
    timer_->schedule(start + 10ms, 10ms);
    timer_->resume();
    ASSERT_TRUE(thirdFire.wait(patience()));
    cancelAndWait(*timer_);
    // The third fire comes no sooner than 10 + 2 × 10 = 30 ms after start.
    EXPECT_GE(times[2], start + 30ms);
}

TEST_F(DispatchTimerSourceTest, SuspendedTimerDeliversTheMissedFiresInOneCallOnResume) {
    std::atomic<int> calls{0};
    std::uint64_t data = 0;
    DispatchSemaphore delivered;
    timer_->setEventHandler([&] {
        if (calls.fetch_add(1) == 0) {
            data = timer_->data();
            delivered.signal();
        }
    });
    timer_->schedule(dispatchTimeAfter(5ms), 5ms);
    timer_->resume();
    timer_->suspend();
    timer_->suspend();  // suspensions nest
    // 60 ms covers about 12 deadlines at 5 ms each.
    std::this_thread::sleep_for(60ms);
    // This resume undoes only one of the two suspends, so nothing is delivered yet.
    timer_->resume();
    queue_->sync([] {});
    EXPECT_EQ(calls.load(), 0);
    timer_->resume();
    ASSERT_TRUE(delivered.wait(patience()));
    cancelAndWait(*timer_);
    // All the missed deadlines arrive in a single call, with data() at least 2.
    EXPECT_GE(data, 2u);
}

TEST_F(DispatchTimerSourceTest, LeewayLetsAnEarlyTimerShareALaterWakeUp) {
    // The lax timer may fire until 300 ms; the strict one wakes the manager at 60 ms and the
    // lax one, already due, fires in the same wake-up instead of waking the thread at 20 ms.
    const auto strict = DispatchTimerSource::create(queue_);
    const DispatchTime start = dispatchTimeNow();
    DispatchTime laxFiredAt, strictFiredAt;
    DispatchSemaphore fired;
    timer_->setEventHandler([&] {
        laxFiredAt = dispatchTimeNow();
        fired.signal();
    });
    strict->setEventHandler([&] {
        strictFiredAt = dispatchTimeNow();
        fired.signal();
    });
    timer_->schedule(start + 20ms, DispatchDuration::zero(), 280ms);
    strict->schedule(start + 60ms);
    timer_->resume();
    strict->resume();
    ASSERT_TRUE(fired.wait(patience()));
    ASSERT_TRUE(fired.wait(patience()));
    // The lax timer fired in the strict timer's wake-up and inside its own 20 + 280 ms leeway.
    EXPECT_GE(laxFiredAt, start + 60ms);
    EXPECT_LT(laxFiredAt, start + 300ms);
    EXPECT_GE(strictFiredAt, start + 60ms);
}

TEST_F(DispatchTimerSourceTest, RescheduleReplacesTheDeadline) {
    std::atomic<int> calls{0};
    DispatchTime firedAt;
    DispatchSemaphore fired;
    timer_->setEventHandler([&] {
        if (calls.fetch_add(1) == 0) {
            firedAt = dispatchTimeNow();
            fired.signal();
        }
    });
    const DispatchTime start = dispatchTimeNow();
    timer_->schedule(start + 200ms);
    timer_->resume();
    timer_->schedule(start + 60ms);  // the 200 ms deadline must not fire any more
    ASSERT_TRUE(fired.wait(patience()));
    EXPECT_GE(firedAt, start + 60ms);
    // By 300 ms, the replaced 200 ms deadline would have fired if it had survived.
    std::this_thread::sleep_until(start + 300ms);
    queue_->sync([] {});
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(DispatchTimerSourceTest, CancellationHandlerRunsOnceAfterTheRunningEventHandler) {
    DispatchSemaphore inHandler, proceed, cancelled;
    std::atomic<bool> handlerRunning{false};
    std::atomic<int> handlerCalls{0}, cancelCalls{0};
    // Starts true, so the check fails if the cancel handler never writes it.
    bool handlerRunningAtCancel = true;
    timer_->setEventHandler([&] {
        handlerRunning = true;
        if (handlerCalls.fetch_add(1) == 0) {
            inHandler.signal();
            // Keeps the first handler run open while cancel is called twice.
            proceed.wait();
        }
        handlerRunning = false;
    });
    timer_->setCancelHandler([&] {
        handlerRunningAtCancel = handlerRunning;
        cancelCalls.fetch_add(1);
        cancelled.signal();
    });
    timer_->schedule(dispatchTimeNow(), 1ms);
    timer_->resume();
    ASSERT_TRUE(inHandler.wait(patience()));
    timer_->cancel();
    // A second cancel must not run the cancellation handler again.
    timer_->cancel();
    EXPECT_TRUE(timer_->isCancelled());
    proceed.signal();
    ASSERT_TRUE(cancelled.wait(patience()));
    std::this_thread::sleep_for(20ms);
    queue_->sync([] {});
    EXPECT_FALSE(handlerRunningAtCancel);
    EXPECT_EQ(handlerCalls.load(), 1);
    EXPECT_EQ(cancelCalls.load(), 1);
}

TEST_F(DispatchTimerSourceTest, CancelReleasesHandlersSoCapturedCyclesEnd) {
    std::weak_ptr<DispatchTimerSource> weak = timer_;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> weakOwner = owner;
    DispatchSemaphore cancelled;
    // The handler holds the timer and owner, forming a cycle through the timer. Only releasing the
    // handlers on cancel lets owner be freed.
    timer_->setEventHandler([timer = timer_, owner] {});  // a cycle through the handler
    timer_->setCancelHandler([&] { cancelled.signal(); });
    owner.reset();
    timer_->resume();
    timer_->cancel();
    ASSERT_TRUE(cancelled.wait(patience()));
    queue_->sync([] {});
    EXPECT_TRUE(weakOwner.expired());
}

TEST_F(DispatchTimerSourceTest, DroppingTheLastReferenceStopsTheTimer) {
    std::atomic<int> calls{0};
    auto timer = DispatchTimerSource::create(queue_);
    timer->setEventHandler([&] { calls.fetch_add(1); });
    timer->schedule(dispatchTimeNow(), 2ms);
    timer->resume();
    const DispatchTime deadline = patience();
    while (calls.load() == 0 && dispatchTimeNow() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(calls.load(), 0);
    // Drops the only reference while the repeating timer is running.
    timer.reset();
    queue_->sync([] {});
    const int afterDrop = calls.load();
    std::this_thread::sleep_for(30ms);
    queue_->sync([] {});
    EXPECT_LE(calls.load(), afterDrop + 1);  // at most a delivery already on its way
}

TEST(DispatchTimerSourceDeathTest, OverResume) {
    // The threadsafe style re-runs the test binary for the death check instead of forking a
    // process that already has dispatch threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto timer = DispatchTimerSource::create(DispatchQueue::global());
    timer->resume();
    // A resume() on a source that is already running must abort with a message matching
    // Over-resume.
    EXPECT_DEATH(timer->resume(), "Over-resume");
}

}  // namespace
}  // namespace pf
