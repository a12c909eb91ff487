/*
 * Tests queue behaviour end to end: order and overlap on serial, concurrent and barrier items;
 * serialisation through a serial target; fair turns for queues that share a target; isCurrent and
 * current() through target chains and nested syncs; inline versus queued sync and trySync;
 * asyncAfter timing; a dropped queue's lifetime; and the fatal deadlock and assertion checks. Most
 * tests submit through a DispatchGroup and wait against patience(), so a hang shows up as a failed
 * wait instead of a stuck run. OverlapProbe records the most items seen running at once.
 */
#include "Platform/Dispatch/DispatchQueue.h"

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pf {
namespace {

using namespace std::chrono_literals;

// A generous deadline: a hung queue fails the test after 30 seconds instead of blocking the run.
DispatchTime patience() {
    return dispatchTimeAfter(30s);
}

// Counts how many items run at once and remembers the largest number seen.
struct OverlapProbe {
    std::atomic<int> running{0};
    std::atomic<int> most{0};

    void run() {
        // A counter that counts this call too: the first item in gives now equal to 1.
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        // compare_exchange_weak reloads seen on failure, so the loop ends once most is at least
        // now. This raises most to the largest overlap and never lowers it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Yielding while counted widens the window in which an overlapping item would be seen.
        std::this_thread::yield();
        running.fetch_sub(1);
    }
};

TEST(DispatchQueueTest, SerialQueueRunsItemsOneAtATimeInSubmissionOrder) {
    const auto queue = DispatchQueue::makeSerial("test.serial");
    OverlapProbe probe;
    std::vector<int> order;
    DispatchGroup group;
    for (int i = 0; i < 2000; ++i) {
        group.async(queue, [&, i] {
            probe.run();
            // order is pushed without a lock: the test relies on the queue running one item at a
            // time, and probe.most checks that separately.
            order.push_back(i);
        });
    }
    ASSERT_TRUE(group.wait(patience()));
    // A value of 1 means no two of the 2000 items overlapped.
    EXPECT_EQ(probe.most.load(), 1);
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(DispatchQueueTest, ConcurrentQueueRunsItemsSideBySide) {
    // Each item waits for the other: only side-by-side execution lets both finish.
    const auto queue = DispatchQueue::makeConcurrent("test.concurrent");
    DispatchSemaphore firstArrived, secondArrived;
    DispatchGroup group;
    group.async(queue, [&] {
        firstArrived.signal();
        // If the items ran one after another, this wait would time out after 30 seconds and fail.
        EXPECT_TRUE(secondArrived.wait(patience()));
    });
    group.async(queue, [&] {
        secondArrived.signal();
        EXPECT_TRUE(firstArrived.wait(patience()));
    });
    EXPECT_TRUE(group.wait(patience()));
}

TEST(DispatchQueueTest, BarrierWaitsForEarlierItemsAndHoldsBackLaterOnes) {
    const auto queue = DispatchQueue::makeConcurrent("test.barrier");
    std::atomic<int> earlierDone{0};
    std::atomic<bool> barrierDone{false};
    std::atomic<int> laterStartedEarly{0};
    int earlierSeenByBarrier = -1;
    DispatchGroup group;
    for (int i = 0; i < 8; ++i) {
        group.async(queue, [&] {
            std::this_thread::sleep_for(1ms);
            earlierDone.fetch_add(1);
        });
    }
    // The barrier is counted by hand with enter and leave, since it is not submitted through the
    // group.
    group.enter();
    queue->barrierAsync([&] {
        earlierSeenByBarrier = earlierDone.load();
        std::this_thread::sleep_for(2ms);
        barrierDone = true;
        group.leave();
    });
    for (int i = 0; i < 8; ++i) {
        // barrierDone is set only at the end of the barrier, so any later item that started before
        // then adds 1.
        group.async(queue, [&] { laterStartedEarly += barrierDone ? 0 : 1; });
    }
    ASSERT_TRUE(group.wait(patience()));
    // All 8 earlier items must have finished before the barrier started.
    EXPECT_EQ(earlierSeenByBarrier, 8);
    EXPECT_EQ(laterStartedEarly.load(), 0);
}

struct TargetCase {
    const char* name;
    bool childrenConcurrent;
};

class TargetQueueTest : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetQueueTest, QueuesTargetingASerialQueueNeverOverlapWithIt) {
    const auto target = DispatchQueue::makeSerial("test.target");
    const auto makeChild = [&](const char* label) {
        return GetParam().childrenConcurrent
                   ? DispatchQueue::makeConcurrent(label, DispatchQoS::unspecified, target)
                   : DispatchQueue::makeSerial(label, DispatchQoS::unspecified, target);
    };
    // The target itself is included, so items go round-robin over two children and their shared
    // serial target.
    const DispatchQueueRef queues[] = {makeChild("test.child-a"), makeChild("test.child-b"),
                                       target};
    OverlapProbe probe;
    DispatchGroup group;
    for (int i = 0; i < 600; ++i) {
        // With either kind of child, every item runs as an item of the one serial target, so at
        // most one runs at a time.
        group.async(queues[i % 3], [&] { probe.run(); });
    }
    ASSERT_TRUE(group.wait(patience()));
    EXPECT_EQ(probe.most.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Children, TargetQueueTest,
                         testing::Values(TargetCase{"Serial", false},
                                         TargetCase{"Concurrent", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DispatchQueueTest, BusySerialQueueYieldsItsTargetToOtherQueues) {
    // Both queues share one serial target; the long queue must give way after a turn.
    const auto target = DispatchQueue::makeSerial("test.shared-target");
    const auto longQueue = DispatchQueue::makeSerial("test.long", DispatchQoS::unspecified, target);
    const auto shortQueue =
        DispatchQueue::makeSerial("test.short", DispatchQoS::unspecified, target);
    DispatchSemaphore release;
    target->async([&] { release.wait(); });  // hold the target while both queues fill up
    std::atomic<int> longItemsDone{0};
    int longItemsDoneWhenShortRan = -1;
    DispatchGroup group;
    for (int i = 0; i < 1000; ++i) {
        group.async(longQueue, [&] { longItemsDone.fetch_add(1); });
    }
    // Submitted after all 1000 long items are queued. If the long queue kept the target for its
    // whole stream, this would see 1000.
    group.async(shortQueue, [&] { longItemsDoneWhenShortRan = longItemsDone.load(); });
    release.signal();
    ASSERT_TRUE(group.wait(patience()));
    // Any value below 1000 shows that the short queue got a turn between long items.
    EXPECT_LT(longItemsDoneWhenShortRan, 1000);
}

TEST(DispatchQueueTest, LabelQoSAndDefaultTarget) {
    const auto queue = DispatchQueue::makeConcurrent("test.label", DispatchQoS::utility);
    EXPECT_EQ(queue->label(), "test.label");
    EXPECT_EQ(queue->qos(), DispatchQoS::utility);
    EXPECT_TRUE(queue->isConcurrent());
    EXPECT_EQ(queue->target(), DispatchQueue::global(DispatchQoS::utility));
    // An unspecified class falls back to the default global queue.
    EXPECT_EQ(DispatchQueue::makeSerial("test.unspecified")->target(), DispatchQueue::global());
    EXPECT_FALSE(DispatchQueue::makeSerial("test.serial")->isConcurrent());
}

TEST(DispatchQueueTest, IsCurrentFollowsTheTargetChainAndNestedSyncs) {
    const auto outer = DispatchQueue::makeSerial("test.outer", DispatchQoS::background);
    const auto inner = DispatchQueue::makeSerial("test.inner", DispatchQoS::unspecified, outer);
    const auto other = DispatchQueue::makeSerial("test.other");
    EXPECT_FALSE(inner->isCurrent());
    DispatchSemaphore done;
    bool seen[6] = {};
    const DispatchQueue* current = nullptr;
    inner->async([&] {
        seen[0] = inner->isCurrent();
        seen[1] = outer->isCurrent();
        // inner targets outer, and outer, created with background and no target, targets the
        // background global queue, so the chain reaches it.
        seen[2] = DispatchQueue::global(DispatchQoS::background)->isCurrent();
        seen[3] = !other->isCurrent() && !DispatchQueue::main()->isCurrent();
        other->sync([&] {
            seen[4] = other->isCurrent();
            seen[5] = inner->isCurrent();  // still inside inner's item, waiting in sync
            current = DispatchQueue::current();
        });
        done.signal();
    });
    ASSERT_TRUE(done.wait(patience()));
    for (bool value : seen) {
        EXPECT_TRUE(value);
    }
    // current() returns the innermost frame's queue, which is the one other's sync pushed.
    EXPECT_EQ(current, other.get());
}

TEST(DispatchQueueTest, SyncOntoAFreeQueueRunsOnTheCallingThread) {
    const auto serial = DispatchQueue::makeSerial("test.sync-free");
    const auto concurrent = DispatchQueue::makeConcurrent("test.sync-free-concurrent");
    const auto caller = std::this_thread::get_id();
    // The global queue is included: sync onto any free queue runs on the caller's thread.
    for (const auto& queue : {serial, concurrent, DispatchQueue::global()}) {
        std::thread::id ranOn;
        queue->sync([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, caller) << queue->label();
    }
    std::thread::id barrierRanOn;
    concurrent->barrierSync([&] { barrierRanOn = std::this_thread::get_id(); });
    EXPECT_EQ(barrierRanOn, caller);
}

TEST(DispatchQueueTest, TrySyncRunsInlineOnlyWhenTheQueueAndItsTargetsAreFree) {
    const auto target = DispatchQueue::makeSerial("test.try-sync-target");
    const auto queue = DispatchQueue::makeSerial("test.try-sync", DispatchQoS::unspecified, target);
    const auto caller = std::this_thread::get_id();

    std::thread::id ranOn;
    bool sawCurrent = false;
    EXPECT_TRUE(queue->trySync([&] {
        ranOn = std::this_thread::get_id();
        // Inside an inline trySync both the queue and its target have frames, so both are current.
        sawCurrent = queue->isCurrent() && target->isCurrent();
        // Inside its own item the queue is not free.
        EXPECT_FALSE(queue->trySync([] { ADD_FAILURE() << "ran nested"; }));
    }));
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(sawCurrent);

    // Busy target, then a busy queue: refused without running. Once the blocking item has
    // finished the queue becomes free again (its turn ends a moment after the item).
    for (const auto& busy : {target, queue}) {
        DispatchSemaphore started, release;
        busy->async([&] {
            started.signal();
            release.wait();
        });
        ASSERT_TRUE(started.wait(patience()));
        // A busy target fails the claim at the target step; a busy queue fails it at the queue's
        // own claim, after the target was claimed and then given back.
        EXPECT_FALSE(queue->trySync([] { ADD_FAILURE() << "ran while busy"; })) << busy->label();
        release.signal();
        bool ranAgain = false;
        // Retries are bounded by the attempt count, yielding between them, so a queue that never
        // becomes free fails the expectation instead of spinning forever.
        for (int attempt = 0; attempt < 10'000'000 && !ranAgain; ++attempt) {
            if (!queue->trySync([&] { ranAgain = true; })) std::this_thread::yield();
        }
        EXPECT_TRUE(ranAgain) << busy->label();
    }
}

TEST(DispatchQueueTest, SyncOntoABusyQueueRunsAfterTheItemsBeforeIt) {
    const auto queue = DispatchQueue::makeSerial("test.sync-busy");
    DispatchSemaphore blockerStarted, release;
    std::vector<const char*> order;
    queue->async([&] {
        blockerStarted.signal();
        release.wait();
        order.push_back("blocker");
    });
    queue->async([&] { order.push_back("queued"); });
    ASSERT_TRUE(blockerStarted.wait(patience()));
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);  // lets the sync below find the queue busy
        release.signal();
    });
    // The queue is busy, so this sync enqueues a job behind the blocker and the queued item, and
    // waits until it runs.
    queue->sync([&] { order.push_back("sync"); });
    order.push_back("returned");
    releaser.join();
    // The sync item runs after both earlier items, and sync returns only after its item has run.
    EXPECT_EQ(order, (std::vector<const char*>{"blocker", "queued", "sync", "returned"}));
}

TEST(DispatchQueueTest, SyncOntoATargetedQueueWaitsForTheTarget) {
    const auto target = DispatchQueue::makeSerial("test.sync-target");
    const auto queue =
        DispatchQueue::makeSerial("test.sync-child", DispatchQoS::unspecified, target);
    DispatchSemaphore targetBusy, release;
    std::atomic<bool> targetItemDone{false};
    target->async([&] {
        targetBusy.signal();
        release.wait();
        targetItemDone = true;
    });
    ASSERT_TRUE(targetBusy.wait(patience()));
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);  // lets the sync below find the target busy
        release.signal();
    });
    bool sawTargetItemDone = false;
    // Because the target stays busy, the child cannot claim its chain and waits, so its item runs
    // only after the target's item has finished.
    queue->sync([&] { sawTargetItemDone = targetItemDone; });
    releaser.join();
    EXPECT_TRUE(sawTargetItemDone);
}

TEST(DispatchQueueTest, BarrierSyncWaitsForRunningItemsAndRunsAlone) {
    const auto queue = DispatchQueue::makeConcurrent("test.barrier-sync");
    std::atomic<int> running{0};
    DispatchSemaphore started;
    for (int i = 0; i < 4; ++i) {
        queue->async([&] {
            running.fetch_add(1);
            started.signal();
            std::this_thread::sleep_for(5ms);
            running.fetch_sub(1);
        });
    }
    for (int i = 0; i < 4; ++i) {
        // All four items are running before the barrier is submitted, so it must wait for all of
        // them.
        ASSERT_TRUE(started.wait(patience()));
    }
    int runningDuringBarrier = -1;
    // Zero means the barrier started only after every earlier item had left.
    queue->barrierSync([&] { runningDuringBarrier = running.load(); });
    EXPECT_EQ(runningDuringBarrier, 0);
}

TEST(DispatchQueueTest, SyncFromInsideAConcurrentQueueOntoItselfRunsInline) {
    // A barrier waiting behind the running item must not block the nested sync.
    const auto queue = DispatchQueue::makeConcurrent("test.reentrant");
    DispatchSemaphore done;
    bool nestedRan = false;
    queue->async([&] {
        // This barrier now waits for the running item. If the nested sync were queued behind it,
        // neither could finish.
        queue->barrierAsync([] {});
        // A plain sync onto a current concurrent queue is not exclusive; acquireChainInline
        // returns true because the queue is current, so the work runs inline.
        queue->sync([&] { nestedRan = true; });
        done.signal();
    });
    ASSERT_TRUE(done.wait(patience()));
    EXPECT_TRUE(nestedRan);
}

TEST(DispatchQueueTest, SyncOntoAFreeQueueBelowTheCurrentSerialQueueRunsInline) {
    const auto target = DispatchQueue::makeSerial("test.held-target");
    const auto child =
        DispatchQueue::makeSerial("test.free-child", DispatchQoS::unspecified, target);
    bool ranInline = false;
    target->sync([&] {
        const auto caller = std::this_thread::get_id();
        // The target counts as held because it is current, and the child is free, so the whole
        // chain is claimed and the work runs on this thread.
        child->sync([&] { ranInline = std::this_thread::get_id() == caller; });
    });
    EXPECT_TRUE(ranInline);
}

TEST(DispatchQueueTest, AsyncAfterRunsNoSoonerThanItsDeadlineInDeadlineOrder) {
    const auto queue = DispatchQueue::makeSerial("test.after");
    const DispatchTime start = dispatchTimeNow();
    std::vector<int> order;
    DispatchTime ranAt[2];
    DispatchGroup group;
    group.enter();
    group.enter();
    // Submitted in the reverse of deadline order; the earlier deadline must still run first.
    queue->asyncAfter(start + 60ms, [&] {
        ranAt[1] = dispatchTimeNow();
        order.push_back(1);
        group.leave();
    });
    queue->asyncAfter(start + 20ms, [&] {
        ranAt[0] = dispatchTimeNow();
        order.push_back(0);
        group.leave();
    });
    ASSERT_TRUE(group.wait(patience()));
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_GE(ranAt[0], start + 20ms);
    EXPECT_GE(ranAt[1], start + 60ms);
}

TEST(DispatchQueueTest, DroppedQueueRunsItsWorkAndIsThenFreed) {
    std::weak_ptr<DispatchQueue> weak;
    DispatchSemaphore release;
    std::atomic<int> ran{0};
    {
        const auto queue = DispatchQueue::makeSerial("test.dropped");
        weak = queue;
        queue->async([&] { release.wait(); });
        for (int i = 0; i < 100; ++i) {
            queue->async([&] { ran.fetch_add(1); });
        }
    }
    // The last outside reference is gone, but the queue stays alive while its work is pending.
    EXPECT_FALSE(weak.expired());
    release.signal();
    const DispatchTime deadline = patience();
    // Polls for up to 30 seconds, because freeing happens on a pool thread after the last item.
    while (!weak.expired() && dispatchTimeNow() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ran.load(), 100);
}

// Deadlocks and thread-rule violations stop the program with a clear message.

class DispatchQueueDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DispatchQueueDeathTest, SyncOntoTheCurrentSerialQueue) {
    const auto queue = DispatchQueue::makeSerial("test.self");
    // The inner sync finds the serial queue current and exclusive, so it stops at once.
    EXPECT_DEATH(queue->sync([&] { queue->sync([] {}); }),
                 "Deadlock: sync onto queue \"test.self\"");
}

TEST_F(DispatchQueueDeathTest, SyncOntoASerialQueueRunningThroughTheTargetChain) {
    const auto target = DispatchQueue::makeSerial("test.chain-target");
    const auto child =
        DispatchQueue::makeSerial("test.chain-child", DispatchQoS::unspecified, target);
    // The target is current through the child's chain and is serial, so syncing onto it is a
    // self-deadlock.
    EXPECT_DEATH(child->sync([&] { target->sync([] {}); }), "Deadlock");
}

TEST_F(DispatchQueueDeathTest, SyncOntoABusyQueueWaitingForTheCurrentSerialQueue) {
    const auto target = DispatchQueue::makeSerial("test.held");
    const auto child = DispatchQueue::makeSerial("test.waiting", DispatchQoS::unspecified, target);
    EXPECT_DEATH(target->sync([&] {
        child->async([] {});  // child's turn now waits behind this item
        // The child is not current, and it is busy because of the async item, so the inline claim
        // fails. Its target chain holds the current serial target, and waiting would never end.
        child->sync([] {});
    }),
                 "Deadlock: sync onto queue \"test.waiting\"");
}

TEST_F(DispatchQueueDeathTest, BarrierSyncOntoTheCurrentConcurrentQueue) {
    const auto queue = DispatchQueue::makeConcurrent("test.concurrent-self");
    // A barrier is exclusive even on a concurrent queue, and the queue is current inside its own
    // item.
    EXPECT_DEATH(queue->sync([&] { queue->barrierSync([] {}); }), "Deadlock");
}

TEST_F(DispatchQueueDeathTest, SyncOntoTheMainQueueFromTheMainThread) {
    // The test thread counts as the main thread, so the main queue is current and sync onto it is
    // the self-deadlock case.
    EXPECT_DEATH(DispatchQueue::main()->sync([] {}),
                 "Deadlock: sync onto queue \"pf.main-thread\"");
}

TEST_F(DispatchQueueDeathTest, AssertCurrentOffTheQueue) {
    const auto queue = DispatchQueue::makeSerial("test.assert");
    // Outside any item, the queue is not current.
    EXPECT_DEATH(queue->assertCurrent(), "Expected to run on queue \"test.assert\"");
    EXPECT_DEATH(queue->sync([&] { queue->assertNotCurrent(); }),
                 "Expected not to run on queue \"test.assert\"");
}

}  // namespace
}  // namespace pf
