/*
 * Drives cancellation tokens and groups from 16 threads released together. It then checks that
 * every cancellable ends cancelled and that each registered handler ran exactly once.
 * HandlerCounts enters a dispatch group for every handler it hands out and leaves it when that
 * handler runs, so waiting on the group, for up to 60 seconds, also waits for the asynchronously
 * dispatched handlers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationGroup.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationToken.h"

namespace {

constexpr int kThreads = 16;
constexpr int kChildrenPerThread = 20;

pf::DispatchTime patience() {
    return pf::dispatchTimeAfter(std::chrono::seconds(60));
}

template <class Work>
void onManyThreads(Work work) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            work(t);
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
}

// Counts handler calls per cancellable.
struct HandlerCounts {
    pf::DispatchGroup pending;
    std::vector<std::atomic<int>> counts;
    explicit HandlerCounts(std::size_t size) : counts(size) {}
    std::function<void()> handler(std::size_t index) {
        pending.enter();
        return [this, index] {
            ++counts[index];
            pending.leave();
        };
    }
};

TEST(KTCancellationStressTest, ChildrenAddedAndCancelledFromManyThreadsCancelTheGroupOnce) {
    auto group = KTCancellationGroup::make(KTCancellationGroup::kPolicyAnyChild);
    std::vector<std::vector<pf::Ref<KTCancellationToken>>> children(kThreads);
    // One slot per child (16 × 20 = 320), plus a last slot at index 320 for the group's own
    // handler.
    HandlerCounts counts(kThreads * kChildrenPerThread + 1);
    group->addCancellationHandler(counts.handler(counts.counts.size() - 1));

    onManyThreads([&](int t) {
        for (int i = 0; i < kChildrenPerThread; ++i) {
            auto child = KTCancellationToken::make();
            child->addCancellationHandler(counts.handler(static_cast<std::size_t>(t * kChildrenPerThread + i)));
            children[static_cast<std::size_t>(t)].push_back(child);
            group->addChild(child);
            // Thread t cancels the children whose index matches t modulo 7; for example, thread 3
            // cancels children 3, 10 and 17. Threads 0, 4, 8 and 12 also cancel the whole group
            // after their child 10, racing the adds on the other threads.
            if (i % 7 == t % 7) child->cancel();
            if (i == kChildrenPerThread / 2 && t % 4 == 0) group->cancel();
        }
    });

    ASSERT_TRUE(counts.pending.wait(patience()));
    EXPECT_TRUE(group->isCancelled());
    for (const auto& perThread : children) {
        for (const auto& child : perThread) EXPECT_TRUE(child->isCancelled());
    }
    for (const auto& count : counts.counts) EXPECT_EQ(count.load(), 1);
}

TEST(KTCancellationStressTest, AllChildrenGroupCancelsOnceWhenTheLastChildIsCancelled) {
    // A nonzero policy, so the group waits until all 320 children are cancelled.
    auto group = KTCancellationGroup::make(1);
    std::vector<pf::Ref<KTCancellationToken>> children;
    for (int i = 0; i < kThreads * kChildrenPerThread; ++i) {
        children.push_back(KTCancellationToken::make());
        group->addChild(children.back());
    }
    HandlerCounts counts(1);
    group->addCancellationHandler(counts.handler(0));

    onManyThreads([&](int t) {
        for (int i = t; i < static_cast<int>(children.size()); i += kThreads) {
            children[static_cast<std::size_t>(i)]->cancel();
            // Cancelling twice checks that a repeated cancel triggers no second handler call.
            children[static_cast<std::size_t>(i)]->cancel();
        }
    });

    ASSERT_TRUE(counts.pending.wait(patience()));
    EXPECT_TRUE(group->isCancelled());
    EXPECT_EQ(counts.counts[0].load(), 1);
}

}  // namespace
