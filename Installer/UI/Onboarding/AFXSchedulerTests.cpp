#include "Installer/UI/Onboarding/AFXScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Toolkit/Helpers/Reachability/KTReachability.h"

using namespace std::chrono_literals;

namespace {

// A clock that moves only when told; thread-safe. Its "now" function shares it, since a
// scheduler's queue may still read it while the test ends.
class TestClock : public std::enable_shared_from_this<TestClock> {
public:
    AFXScheduler::Date now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(AFXScheduler::Date date) {
        std::lock_guard lock(mutex_);
        now_ = date;
    }
    AFXScheduler::Now function() {
        return [self = shared_from_this()] { return self->now(); };
    }

private:
    mutable std::mutex mutex_;
    AFXScheduler::Date now_ = AFXScheduler::Date(std::chrono::hours(24 * 365 * 50));
};

// Counts the handler's runs; waits for them. The handler shares the count, so a run that
// was already on its way when a test ended touches nothing of the test.
class Runs {
public:
    std::function<void()> handler() {
        return [state = state_] {
            std::lock_guard lock(state->mutex);
            ++state->count;
            state->changed.notify_all();
        };
    }
    int count() const {
        std::lock_guard lock(state_->mutex);
        return state_->count;
    }
    bool waitFor(int count, std::chrono::seconds patience = 10s) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, patience, [&] { return state_->count >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class AFXSchedulerTest : public testing::Test {
protected:
    const std::shared_ptr<TestClock> clockOwner_ = std::make_shared<TestClock>();
    TestClock& clock_ = *clockOwner_;
    const AFXScheduler::Date start_ = clock_.now();
    // Outlives every scheduler of a test (declared before them).
    Runs runs_;
};

TEST_F(AFXSchedulerTest, SlideshowAdvancesEveryTenSeconds) {
    const auto scheduler =
        AFXScheduler::make(10s, 10s, nullptr, runs_.handler(), clock_.function());
    EXPECT_TRUE(scheduler->isEnabled());
    EXPECT_EQ(scheduler->scheduledFireDate(), start_ + 10s);
    EXPECT_EQ(AFXScheduler::leewayForDistance(10s), 2s);
    EXPECT_EQ(AFXScheduler::leewayForDistance(-10s), 2s);
    EXPECT_EQ(AFXScheduler::leewayForDistance(1h), 100s);

    for (int tick = 1; tick <= 3; ++tick) {
        clock_.set(start_ + tick * 10s);
        scheduler->fireTimerForTesting();
        ASSERT_TRUE(runs_.waitFor(tick));
        EXPECT_EQ(scheduler->scheduledFireDate(), start_ + (tick + 1) * 10s) << tick;
    }
    EXPECT_EQ(runs_.count(), 3);
}

// A tick before the minimal date (the clocks disagree) waits again instead of ending the
// slideshow for good.
TEST_F(AFXSchedulerTest, EarlyTickWaitsAgainForTheDate) {
    const auto scheduler =
        AFXScheduler::make(10s, 10s, nullptr, runs_.handler(), clock_.function());
    clock_.set(start_ + 4s);
    scheduler->fireTimerForTesting();
    EXPECT_EQ(scheduler->scheduledFireDate(), start_ + 10s);
    clock_.set(start_ + 10s);
    scheduler->fireTimerForTesting();
    ASSERT_TRUE(runs_.waitFor(1));
    EXPECT_EQ(scheduler->scheduledFireDate(), start_ + 20s);
}

// The same with the real timer: the scheduler's clock stands still while the timer's runs.
TEST_F(AFXSchedulerTest, EarlyRealTickKeepsTheTimerGoing) {
    const auto scheduler =
        AFXScheduler::make(300ms, 300ms, nullptr, runs_.handler(), clock_.function());
    // The timer fires after 0.3 s of real time; the dates' clock says only 0.1 s passed.
    clock_.set(start_ + 100ms);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(runs_.count(), 0);
    EXPECT_EQ(scheduler->scheduledFireDate(), start_ + 300ms) << "a timer waits again";
    clock_.set(start_ + 1s);
    EXPECT_TRUE(runs_.waitFor(1)) << "the next real tick runs the handler";
}

TEST_F(AFXSchedulerTest, DisablingStopsTheHandlerAndEnablingStartsAfresh) {
    const auto scheduler =
        AFXScheduler::make(10s, 10s, nullptr, runs_.handler(), clock_.function());
    scheduler->updateEnabled(false);
    EXPECT_FALSE(scheduler->isEnabled());
    EXPECT_EQ(scheduler->scheduledFireDate(), std::nullopt);
    clock_.set(start_ + 30s);
    scheduler->fireTimerForTesting();
    scheduler->updateEnabled(true);
    EXPECT_EQ(scheduler->scheduledFireDate(), start_ + 40s);
    EXPECT_EQ(scheduler->minimalDate(), start_ + 40s);
    EXPECT_EQ(runs_.count(), 0);
}

TEST_F(AFXSchedulerTest, RunsOnItsOwnQueueAndTheHandlerOnTheUtilityQueue) {
    Runs runs;
    const auto queue = std::make_shared<std::atomic<const pf::DispatchQueue*>>(nullptr);
    const auto scheduler =
        AFXScheduler::make(50ms, std::nullopt, nullptr, [queue, handler = runs.handler()] {
            *queue = pf::DispatchQueue::current();
            handler();
        });
    EXPECT_EQ(scheduler->queue()->label(), "com.brevik.refreshing-scheduler.internal-queue");
    ASSERT_TRUE(runs.waitFor(2));
    scheduler->updateEnabled(false);
    EXPECT_EQ(queue->load(), pf::DispatchQueue::global(pf::DispatchQoS::utility).get());
    scheduler->isEnabled();  // the queue has drained
}

TEST_F(AFXSchedulerTest, DestroyedSchedulerStopsCallingTheHandler) {
    auto scheduler = AFXScheduler::make(50ms, std::nullopt, nullptr, runs_.handler());
    ASSERT_TRUE(runs_.waitFor(1));
    scheduler.reset();
    std::this_thread::sleep_for(100ms);
    const int seen = runs_.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs_.count(), seen);
}

}  // namespace

namespace {

// With a monitor, the scheduler listens for changes while it lives and runs the handler
// only while the target counts as reachable.
TEST_F(AFXSchedulerTest, SubscribesToItsReachabilityMonitorWhileItLives) {
    const auto loopback =
        KTReachability::makeWithAddress(*pf::SocketAddress::fromString("127.0.0.1"));
    auto scheduler = AFXScheduler::make(10s, 10s, loopback, runs_.handler(), clock_.function());
    EXPECT_TRUE(loopback->isWatching());
    clock_.set(start_ + 10s);
    scheduler->fireTimerForTesting();
    EXPECT_TRUE(runs_.waitFor(1)) << "loopback is reachable";
    scheduler.reset();
    EXPECT_FALSE(loopback->isWatching());
}

}  // namespace
