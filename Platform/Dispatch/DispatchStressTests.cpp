/*
 * Drives the queue, barrier, group and timer rules from several threads at once; each test counts
 * rule breaks in atomics and expects that count to be zero. fromThreads starts one std::thread per
 * index and joins them all, so every submission has been made when it returns. Each test then
 * drains before reading its counters: an empty sync or barrierSync that runs after the earlier
 * items, a DispatchGroup wait bounded by patience(), or polling. Several random choices come from
 * fixed seeds, so a run repeats the same mix of calls per thread.
 */
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Dispatch/DispatchTimerSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// Queue, barrier, group and timer rules under many threads at once. Sizes stay moderate so
// the suite also runs under ThreadSanitizer.

namespace pf {
namespace {

using namespace std::chrono_literals;

// Deadline for the blocking waits below, 120 s from the call. dispatchTimeAfter saturates instead
// of overflowing.
DispatchTime patience() {
    return dispatchTimeAfter(120s);
}

// Runs body(i) for i from 0 to count - 1, each on its own thread. The caller continues only after
// all threads have joined.
void fromThreads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(body, i);
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

TEST(DispatchStressTest, SerialQueueKeepsEachProducersOrderAcrossAsyncAndSync) {
    constexpr int kProducers = 4;
    constexpr int kItems = 3000;
    const auto queue = DispatchQueue::makeSerial("stress.serial");
    std::vector<int> last(kProducers, -1);  // touched on the queue only
    std::atomic<int> outOfOrder{0}, ran{0};
    fromThreads(kProducers, [&](int producer) {
        for (int i = 0; i < kItems; ++i) {
            // Each item checks that its producer's previous item, i - 1, ran last. Item 0
            // therefore expects the initial -1.
            const auto item = [&, producer, i] {
                if (last[static_cast<std::size_t>(producer)] != i - 1) {
                    outOfOrder.fetch_add(1);
                }
                last[static_cast<std::size_t>(producer)] = i;
                ran.fetch_add(1);
            };
            // Every 97th item (i = 0, 97, 194, ...) goes through sync, which must still run after
            // that producer's earlier asyncs.
            if (i % 97 == 0) {
                queue->sync(item);
            } else {
                queue->async(item);
            }
        }
    });
    // An empty sync submitted after all producers joined runs after every item, so ran and
    // outOfOrder are final.
    queue->sync([] {});
    EXPECT_EQ(ran.load(), kProducers * kItems);
    EXPECT_EQ(outOfOrder.load(), 0);
}

// Submitters race the runner as it finds the queue empty and gives its turn up, and the last
// reference goes away while items are still queued: every item runs once, none overlaps, and
// the queue dies only after its last item (AddressSanitizer and ThreadSanitizer watch this).
TEST(DispatchStressTest, SerialQueuesHandedOnAndDroppedWhileBusyRunEveryItemOnce) {
    constexpr int kRounds = 300;
    constexpr int kProducers = 3;
    constexpr int kItems = 40;
    std::atomic<int> ran{0}, overlaps{0};
    for (int round = 0; round < kRounds; ++round) {
        auto queue = DispatchQueue::makeSerial("stress.handover");
        // Each item holds the flag by shared_ptr, so the flag outlives the round even when items
        // run after queue.reset().
        auto running = std::make_shared<std::atomic<bool>>(false);
        fromThreads(kProducers, [&](int producer) {
            for (int i = 0; i < kItems; ++i) {
                queue->async([&, running] {
                    // exchange returns true only when another item of this queue is between its
                    // exchange and its store, that is, when two items overlap.
                    if (running->exchange(true)) {
                        overlaps.fetch_add(1);
                    }
                    ran.fetch_add(1);
                    running->store(false);
                });
                // The (i + producer) offset staggers the yields: producer 0 yields at i = 0, 7,
                // 14, and producer 1 at i = 6, 13, 20.
                if ((i + producer) % 7 == 0) {
                    std::this_thread::yield();  // let the runner catch up and go idle
                }
            }
        });
        // Drops the test's only reference while items may still be queued; the queue has to run
        // them all and then free itself.
        queue.reset();
    }
    // No queue is left to sync on, so completion is polled until 300 × 3 × 40 = 36000 items have
    // run or 120 s pass.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (ran.load() < kRounds * kProducers * kItems &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ran.load(), kRounds * kProducers * kItems);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchStressTest, BarriersExcludeEveryOtherItemUnderLoad) {
    const auto queue = DispatchQueue::makeConcurrent("stress.barrier");
    std::atomic<int> readers{0}, violations{0}, ran{0};
    std::atomic<bool> barrierActive{false};
    const auto reader = [&] {
        readers.fetch_add(1);
        // A reader that sees the flag set is running at the same time as a barrier.
        if (barrierActive) {
            violations.fetch_add(1);
        }
        std::this_thread::yield();
        readers.fetch_sub(1);
        ran.fetch_add(1);
    };
    const auto barrier = [&] {
        // A barrier counts a violation if another barrier holds the flag or a reader is inside.
        // After yielding, it checks readers again to catch one that started during its run.
        if (barrierActive.exchange(true) || readers.load() != 0) {
            violations.fetch_add(1);
        }
        std::this_thread::yield();
        if (readers.load() != 0) {
            violations.fetch_add(1);
        }
        barrierActive = false;
        ran.fetch_add(1);
    };
    constexpr int kThreads = 4;
    constexpr int kItems = 2000;
    fromThreads(kThreads, [&](int) {
        for (int i = 1; i <= kItems; ++i) {
            // Per thread, i = 500, 1000, 1500 and 2000 use barrierSync, the other multiples of 50
            // use barrierAsync, multiples of 101 use a sync read, and the rest use async reads.
            if (i % 500 == 0) {
                queue->barrierSync(barrier);
            } else if (i % 50 == 0) {
                queue->barrierAsync(barrier);
            } else if (i % 101 == 0) {
                queue->sync(reader);
            } else {
                queue->async(reader);
            }
        }
    });
    // An empty barrier waits for every item submitted before it, so ran and violations are final.
    queue->barrierSync([] {});
    EXPECT_EQ(ran.load(), kThreads * kItems);
    EXPECT_EQ(violations.load(), 0);
}

TEST(DispatchStressTest, TreeOfQueuesBelowASerialRootNeverOverlaps) {
    const auto root = DispatchQueue::makeSerial("stress.root");
    const auto concurrentChild =
        DispatchQueue::makeConcurrent("stress.c", DispatchQoS::unspecified, root);
    // Every queue targets the serial root, directly or through concurrentChild. Items on the
    // concurrent children must still never overlap.
    const std::vector<DispatchQueueRef> queues = {
        root,
        DispatchQueue::makeSerial("stress.s1", DispatchQoS::unspecified, root),
        DispatchQueue::makeSerial("stress.s2", DispatchQoS::unspecified, root),
        concurrentChild,
        DispatchQueue::makeSerial("stress.g1", DispatchQoS::unspecified, concurrentChild),
        DispatchQueue::makeConcurrent("stress.g2", DispatchQoS::unspecified, concurrentChild),
    };
    std::atomic<int> running{0}, overlaps{0}, ran{0};
    // running is above zero when another item sits between its own increment and decrement.
    const auto item = [&] {
        if (running.fetch_add(1) != 0) {
            overlaps.fetch_add(1);
        }
        running.fetch_sub(1);
        ran.fetch_add(1);
    };
    constexpr int kThreads = 4;
    constexpr int kItems = 1500;
    fromThreads(kThreads, [&](int thread) {
        // Seeded by thread index, so each thread draws the same sequence of queues and calls on
        // every run.
        std::minstd_rand random(static_cast<unsigned>(thread));
        for (int i = 0; i < kItems; ++i) {
            const auto& queue = queues[random() % queues.size()];
            // Values 0 go to sync, 1 to barrierAsync, and 2 and 3 to async.
            switch (random() % 4) {
                case 0:
                    queue->sync(item);
                    break;
                case 1:
                    queue->barrierAsync(item);
                    break;
                default:
                    queue->async(item);
                    break;
            }
        }
    });
    // Drains in three steps: the root, then one group item per queue, then the root again. The
    // last step is there so that an item that passed its child queue but still waited on the root
    // is counted.
    root->sync([] {});
    DispatchGroup drained;
    for (const auto& queue : queues) {
        drained.async(queue, [] {});
    }
    ASSERT_TRUE(drained.wait(patience()));
    root->sync([] {});
    EXPECT_EQ(ran.load(), kThreads * kItems);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchStressTest, GroupNotifiesOncePerRoundWhileMembersFinishConcurrently) {
    constexpr int kRounds = 200;
    std::atomic<int> notifications{0};
    std::atomic<int> earlyNotifications{0};
    for (int round = 0; round < kRounds; ++round) {
        DispatchGroup group;
        // finished is shared with the members and the notify block, so it stays valid if they run
        // after the round's locals are gone.
        auto finished = std::make_shared<std::atomic<int>>(0);
        constexpr int kMembers = 16;
        for (int member = 0; member < kMembers; ++member) {
            group.async(DispatchQueue::global(), [finished] { finished->fetch_add(1); });
        }
        // The notify block has to see all 16 members done. A notify that ran earlier adds to
        // earlyNotifications.
        group.notify(DispatchQueue::global(), [&, finished] {
            if (finished->load() != kMembers) {
                earlyNotifications.fetch_add(1);
            }
            notifications.fetch_add(1);
        });
        // wait returns once the members have left, but the notify block may still be queued, so
        // notifications is only checked after the polling below.
        ASSERT_TRUE(group.wait(patience()));
        EXPECT_EQ(finished->load(), kMembers);
    }
    const DispatchTime deadline = patience();
    while (notifications.load() < kRounds && dispatchTimeNow() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(notifications.load(), kRounds);
    EXPECT_EQ(earlyNotifications.load(), 0);
}

TEST(DispatchStressTest, ManyTimersFireOnceNoSoonerThanTheirDeadlines) {
    constexpr int kTimers = 150;
    const auto queues = std::vector<DispatchQueueRef>{DispatchQueue::makeSerial("stress.timers-a"),
                                                      DispatchQueue::makeConcurrent("stress.t-b"),
                                                      DispatchQueue::global()};
    std::atomic<int> fires{0}, early{0};
    DispatchGroup group;
    std::vector<std::shared_ptr<DispatchTimerSource>> timers;
    std::minstd_rand random(7);
    for (int i = 0; i < kTimers; ++i) {
        // Deadlines fall 0 to 39 ms from now and leeways are 0 to 4 ms, drawn from a fixed seed.
        const DispatchTime deadline = dispatchTimeAfter(std::chrono::milliseconds(random() % 40));
        const auto leeway = std::chrono::milliseconds(random() % 5);
        // Every third index (i = 0, 3, 6, ...) uses asyncAfter instead of a timer source, so both
        // paths face the same checks.
        if (i % 3 == 0) {
            group.enter();
            // Since i % 3 is 0 here, every asyncAfter goes to the serial queue. The timer sources
            // below get the concurrent and global queues.
            queues[static_cast<std::size_t>(i) % queues.size()]->asyncAfter(
                deadline, [&, deadline] {
                    // A run before its deadline counts as early. Leeway may make a fire late,
                    // never early.
                    early += dispatchTimeNow() < deadline ? 1 : 0;
                    fires.fetch_add(1);
                    group.leave();
                });
            continue;
        }
        auto timer =
            DispatchTimerSource::create(queues[static_cast<std::size_t>(i) % queues.size()]);
        group.enter();
        timer->setEventHandler([&, deadline] {
            early += dispatchTimeNow() < deadline ? 1 : 0;
            fires.fetch_add(1);
            group.leave();
        });
        // An interval of zero makes the timer fire once.
        timer->schedule(deadline, DispatchDuration::zero(), leeway);
        timer->resume();
        // The vector keeps each source alive until the test ends, since dropping the last
        // reference stops a timer.
        timers.push_back(std::move(timer));
    }
    ASSERT_TRUE(group.wait(patience()));
    std::this_thread::sleep_for(50ms);  // a second fire of any one-shot timer would land here
    for (const auto& queue : queues) {
        // barrierSync on each queue runs after anything already delivered there, so a second fire
        // is counted before the checks.
        queue->barrierSync([] {});
    }
    EXPECT_EQ(fires.load(), kTimers);
    EXPECT_EQ(early.load(), 0);
}

TEST(DispatchStressTest, NoEventHandlerAfterTheCancellationHandlerWhenCancelRacesFires) {
    constexpr int kTimers = 60;
    std::atomic<int> lateEvents{0}, cancellations{0};
    DispatchGroup cancelled;
    std::vector<std::shared_ptr<DispatchTimerSource>> timers;
    const auto queue = DispatchQueue::makeConcurrent("stress.cancel");
    for (int i = 0; i < kTimers; ++i) {
        // Even indexes use the test's concurrent queue, odd ones the global queue.
        auto timer = DispatchTimerSource::create(i % 2 == 0 ? queue : DispatchQueue::global());
        auto cancelHandlerRan = std::make_shared<std::atomic<bool>>(false);
        timer->setEventHandler([&, cancelHandlerRan] {
            if (*cancelHandlerRan) {
                lateEvents.fetch_add(1);
            }
        });
        cancelled.enter();
        timer->setCancelHandler([&, cancelHandlerRan] {
            cancelHandlerRan->store(true);
            cancellations.fetch_add(1);
            cancelled.leave();
        });
        // The timer starts at once and repeats every 200 µs, so fires keep arriving while the
        // cancels happen.
        timer->schedule(dispatchTimeNow(), 200us);
        timer->resume();
        timers.push_back(std::move(timer));
    }
    fromThreads(3, [&](int thread) {
        std::minstd_rand random(static_cast<unsigned>(thread) + 11);
        // Thread t cancels timers t, t + 3, t + 6, ..., pausing 0 to 499 µs before each one, so
        // cancels land at varied points between fires.
        for (int i = thread; i < kTimers; i += 3) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
            timers[static_cast<std::size_t>(i)]->cancel();
        }
    });
    ASSERT_TRUE(cancelled.wait(patience()));
    // The pause and the barrier let any event handler still on its way run before lateEvents is
    // read.
    std::this_thread::sleep_for(20ms);
    queue->barrierSync([] {});
    EXPECT_EQ(cancellations.load(), kTimers);
    EXPECT_EQ(lateEvents.load(), 0);
}

}  // namespace
}  // namespace pf
