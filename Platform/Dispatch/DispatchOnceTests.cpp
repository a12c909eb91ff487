/*
 * Checks that DispatchOnce runs once across eight racing threads, publishes the work's effect to
 * each of them, runs again after a throw, and stops the program on a recursive call.
 */
#include "Platform/Dispatch/DispatchOnce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pf {
namespace {

using namespace std::chrono_literals;

TEST(DispatchOnceTest, RunsOnceAndLetsEveryCallerSeeItsEffect) {
    DispatchOnce once;
    std::atomic<int> runs{0};
    int value = 0;
    std::vector<int> seen(8, -1);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        callers.emplace_back([&, i] {
            once.perform([&] {
                std::this_thread::sleep_for(5ms);  // others arrive while it runs
                value = 42;
                runs.fetch_add(1);
            });
            // Read after perform returns, including by callers that only waited: the release store
            // of done and the acquire load make value 42 visible to each of them.
            seen[i] = value;
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(seen, std::vector<int>(8, 42));
}

TEST(DispatchOnceTest, WorkThatThrowsRunsAgainOnTheNextCall) {
    DispatchOnce once;
    EXPECT_THROW(once.perform([] { throw std::runtime_error("not yet"); }), std::runtime_error);
    int runs = 0;
    // The throw put the state back to notRun, so this call runs. The next call finds done and
    // skips its work, which leaves runs at 1.
    once.perform([&] { ++runs; });
    once.perform([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(DispatchOnceDeathTest, RecursiveCallIsADeadlock) {
    // The threadsafe style runs the death statement in a freshly started child process, as gtest
    // advises when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DispatchOnce once;
    // The inner call finds the state running with this thread as owner, so it stops the program
    // instead of waiting forever.
    EXPECT_DEATH(once.perform([&] { once.perform([] {}); }), "Deadlock: DispatchOnce");
}

}  // namespace
}  // namespace pf
