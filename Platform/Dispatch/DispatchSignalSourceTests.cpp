/*
 * Tests DispatchSignalSource by sending SIGUSR1 and SIGUSR2 to the test process. Every source for
 * a signal gets each delivery, deliveries while suspended are summed, and an unblockable signal
 * stops the program. cancelAndWait cancels a source and waits for its cancellation handler before
 * the test's locals go out of scope.
 */
#include "Platform/Dispatch/DispatchSignalSource.h"

#include "Platform/Dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace pf {
namespace {

using namespace std::chrono_literals;

DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

void cancelAndWait(DispatchSource& source) {
    DispatchSemaphore cancelled;
    // The handler captures a copy of the semaphore, which shares its count with the local being
    // waited on.
    source.setCancelHandler([cancelled] { cancelled.signal(); });
    source.cancel();
    EXPECT_TRUE(cancelled.wait(patience()));
}

// Tests run on the main thread, which creates the sources (and so blocks the signals) before
// any test starts a thread of its own.
TEST(DispatchSignalSourceTest, ProcessSignalReachesEverySourceForIt) {
    const auto first = DispatchSignalSource::create(SIGUSR1, DispatchQueue::global());
    const auto second = DispatchSignalSource::create(SIGUSR1, DispatchQueue::global());
    DispatchSemaphore firstGot, secondGot;
    std::atomic<std::uint64_t> firstCount{0};
    first->setEventHandler([&] {
        // Each run adds the deliveries since the previous run; over two sends the sum is 2.
        firstCount += first->data();
        firstGot.signal();
    });
    second->setEventHandler([&] { secondGot.signal(); });
    first->resume();
    second->resume();
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    ASSERT_TRUE(firstGot.wait(patience()));
    ASSERT_TRUE(secondGot.wait(patience()));
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    ASSERT_TRUE(firstGot.wait(patience()));
    EXPECT_EQ(firstCount.load(), 2u);
    EXPECT_EQ(first->signalNumber(), SIGUSR1);
    cancelAndWait(*first);
    cancelAndWait(*second);
}

TEST(DispatchSignalSourceTest, SignalsWhileSuspendedAreCountedAndDeliveredOnResume) {
    const auto source = DispatchSignalSource::create(SIGUSR2, DispatchQueue::global());
    DispatchSemaphore got;
    std::uint64_t count = 0;
    source->setEventHandler([&] {
        count = source->data();
        got.signal();
    });
    source->resume();
    // Resuming first starts watching, so the deliveries that follow are registered and merged
    // while no handler may run.
    source->suspend();
    // Standard signals do not queue in the kernel: send each one after the last was taken.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
        sigset_t pending;
        const DispatchTime deadline = patience();
        // Polls until the signal leaves the pending set, meaning it was consumed, before sending
        // the next one.
        do {
            std::this_thread::sleep_for(1ms);
            sigpending(&pending);
        } while (sigismember(&pending, SIGUSR2) == 1 && dispatchTimeNow() < deadline);
    }
    source->resume();
    ASSERT_TRUE(got.wait(patience()));
    EXPECT_EQ(count, 3u);
    cancelAndWait(*source);
}

TEST(DispatchSignalSourceDeathTest, SignalThatCannotBeBlocked) {
    // The threadsafe style re-executes the test binary for the death test, which suits a process
    // with dispatch threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DispatchSignalSource::create(SIGKILL, DispatchQueue::global()),
                 "Invalid parameter");
}

}  // namespace
}  // namespace pf
