/*
 * Stresses the sharing of runs with a thousand callers spread over sixteen threads released
 * together. One test checks that all callers join a single run; the other checks that work which
 * resets after every run still serves each caller exactly once.
 */
#include "Toolkit/Helpers/Proactor/KTProactor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"

namespace {

class KTPXSOwner : public pf::Object, public KTProactorDelegate {};

constexpr int kThreads = 16;
constexpr int kCallers = 1000;

pf::DispatchTime patience() {
    return pf::dispatchTimeAfter(std::chrono::seconds(60));
}

// Runs `call(index)` for kCallers indexes spread over kThreads threads started together.
template <class Call>
void fromManyThreads(Call call) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Thread t takes indexes t, t+16, t+32 and so on, so each of the 1000 indexes is used
            // once: threads 0 to 7 make 63 calls and threads 8 to 15 make 62.
            for (int i = t; i < kCallers; i += kThreads) call(i);
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
}

TEST(KTProactorStressTest, AThousandConcurrentCallersShareOneRun) {
    auto owner = pf::make<KTPXSOwner>();
    auto proactor = KTProactor::make(owner);
    std::atomic<int> runs{0};
    std::atomic<int> asked{0};
    // The work finishes only once every caller has asked, so that all of them can join it.
    auto group = proactor->addGroupWithID("findOrMakeManamenentService", true, [&](const pf::Ref<KTProactorAction>& action) {
        ++runs;
        while (asked.load() < kCallers) std::this_thread::yield();
        // asked rises only after a caller's addCompletionHandler has queued its step, so this
        // complete() is queued behind every caller's step.
        action->setObject("service", "serviceOrError");
        action->complete();
    });

    pf::DispatchGroup delivered;
    std::atomic<int> correct{0};
    fromManyThreads([&](int) {
        delivered.enter();
        group->actionForArgument("svc")->addCompletionHandler([&](const pf::Ref<KTProactorResult>& result) {
            if (result->objectForKey("serviceOrError") == pf::Value("service")) ++correct;
            delivered.leave();
        });
        ++asked;
    });

    ASSERT_TRUE(delivered.wait(patience()));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(correct, kCallers);
}

TEST(KTProactorStressTest, ResetAfterEveryRunServesEachCallerExactlyOnce) {
    auto owner = pf::make<KTPXSOwner>();
    auto proactor = KTProactor::make(owner);
    std::atomic<int> runs{0};
    auto group = proactor->addGroupWithID("detectApps", true, [&](const pf::Ref<KTProactorAction>& action) {
        action->setObject(++runs, "run");
        action->complete();
        // Callers whose step lands before the reset get the stored result, and later ones start
        // another run, so the run count lies between 1 and 1000.
        action->reset();
    });

    pf::DispatchGroup delivered;
    std::vector<std::atomic<int>> calls(kCallers);
    fromManyThreads([&](int i) {
        delivered.enter();
        group->defaultAction()->addCompletionHandler([&, i](const pf::Ref<KTProactorResult>& result) {
            EXPECT_GE(result->objectForKey("run").int64Value(), 1);
            // Each caller has its own counter, so a handler that runs twice or never shows up as a
            // count other than one.
            ++calls[static_cast<std::size_t>(i)];
            delivered.leave();
        });
    });

    ASSERT_TRUE(delivered.wait(patience()));
    for (const auto& count : calls) EXPECT_EQ(count.load(), 1);
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, kCallers);
}

}  // namespace
