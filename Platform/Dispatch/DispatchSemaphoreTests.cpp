/*
 * Checks DispatchSemaphore counting: the initial value as free units, a timed-out wait returning
 * its unit, one wake-up per signal across threads, and conservation of units when short timed
 * waits race signals. A wait until dispatchTimeNow() acts as a try that fails when no unit is
 * free.
 */
#include "Platform/Dispatch/DispatchSemaphore.h"

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"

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

TEST(DispatchSemaphoreTest, InitialValueIsTheNumberOfFreeUnits) {
    DispatchSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.wait(dispatchTimeNow()));
    EXPECT_TRUE(semaphore.wait(dispatchTimeNow()));
    // Both initial units are taken, so the third try fails.
    EXPECT_FALSE(semaphore.wait(dispatchTimeNow()));
}

TEST(DispatchSemaphoreTest, TimedOutWaitGivesItsUnitBack) {
    DispatchSemaphore semaphore;
    const DispatchTime start = dispatchTimeNow();
    // The failed wait dropped the count to -1 and gave it back to 0, so the later signal leaves
    // exactly one unit.
    EXPECT_FALSE(semaphore.wait(start + 10ms));
    EXPECT_GE(dispatchTimeNow(), start + 10ms);
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(dispatchTimeNow()));   // the signal is not swallowed
    EXPECT_FALSE(semaphore.wait(dispatchTimeNow()));  // and counts only once
}

TEST(DispatchSemaphoreTest, EachSignalWakesOneWaiter) {
    DispatchSemaphore semaphore;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&] {
            if (semaphore.wait(patience())) {
                woken.fetch_add(1);
            }
        });
    }
    // Signals may come before some threads wait; those threads then take a unit without blocking.
    for (int i = 0; i < 6; ++i) {
        semaphore.signal();
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woken.load(), 6);
    EXPECT_FALSE(semaphore.wait(dispatchTimeNow()));
}

TEST(DispatchSemaphoreTest, UnitsAreConservedUnderContendedTimedWaits) {
    // Waiters with tiny deadlines race the signals; every unit ends up taken exactly once.
    DispatchSemaphore semaphore;
    std::atomic<int> taken{0};
    constexpr int kUnits = 4000;
    DispatchGroup group;
    for (int waiter = 0; waiter < 4; ++waiter) {
        group.async(DispatchQueue::global(), [&] {
            // A 50 µs deadline often expires, exercising the give-back path; the worker just
            // retries until all units are taken.
            while (taken.load() < kUnits) {
                if (semaphore.wait(dispatchTimeAfter(50us))) {
                    taken.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < kUnits; ++i) {
        semaphore.signal();
    }
    ASSERT_TRUE(group.wait(patience()));
    EXPECT_EQ(taken.load(), kUnits);
    // No stray unit remains after all 4000 are taken.
    EXPECT_FALSE(semaphore.wait(dispatchTimeNow()));
}

}  // namespace
}  // namespace pf
