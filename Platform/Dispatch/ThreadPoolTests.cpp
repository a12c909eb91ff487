/*
 * Tests the elastic ThreadPool. Chains of jobs, each blocked until the next one finishes, are run
 * through a private pool and through the global queue. The waits come in three kinds: one the pool
 * is told about (DispatchSemaphore) and two it is not (a std::future and a pipe read), so a chain
 * finishes only if the pool adds workers past its concurrency. Other tests check the maxThreads
 * bound, that higher QoS ranks run first, that destroying a pool runs what is still queued, and
 * that a BlockingScope off the pool does no harm. patience() bounds every wait at 60 seconds, so a
 * stuck pool fails a test rather than hanging it.
 */
#include "Platform/Dispatch/ThreadPool.h"

#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pf {
namespace {

using namespace std::chrono_literals;

// Every wait in these tests uses this deadline, so a pool that stops growing fails after a minute
// instead of stalling the run.
DispatchTime patience() {
    return dispatchTimeAfter(60s);
}

// Polls the condition every millisecond. Returns true once it holds, or false when the 60-second
// deadline passes. Used for states the pool reaches on its own time, such as surplus workers
// retiring.
template <typename Condition>
bool eventually(Condition condition) {
    const DispatchTime deadline = patience();
    while (!condition()) {
        if (dispatchTimeNow() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Task i blocks until task i + 1 (posted after it) has finished, so every task but the last
// is blocked at once: the pool must grow past its concurrency for any of them to finish.
class BlockingChain {
public:
    // Call order: prepare(count) once before any task is posted. Then task i calls waitForNext(i)
    // unless it is the last task, and releasePrevious(i) in every case.
    virtual ~BlockingChain() = default;
    virtual void prepare(int count) = 0;
    virtual void waitForNext(int index) = 0;
    virtual void releasePrevious(int index) = 0;
};

// The dispatch layer's own wait: the pool hears about it at once.
class SemaphoreChain : public BlockingChain {
public:
    void prepare(int count) override { semaphores_.resize(static_cast<std::size_t>(count)); }
    void waitForNext(int index) override { semaphores_[at(index)].wait(); }
    // Task 0 has no predecessor, so only tasks 1 to count-1 signal. The last task waits for
    // nobody, and its signal starts the release that runs back down the chain.
    void releasePrevious(int index) override {
        if (index > 0) {
            semaphores_[at(index - 1)].signal();
        }
    }

private:
    static std::size_t at(int index) { return static_cast<std::size_t>(index); }
    std::vector<DispatchSemaphore> semaphores_;
};

// Waits the pool is not told about: a futex (std::future) and a pipe read.
class FutureChain : public BlockingChain {
public:
    void prepare(int count) override { promises_.resize(static_cast<std::size_t>(count)); }
    // A promise's get_future may be called only once. runChain calls waitForNext exactly once per
    // index, so each future is taken once.
    void waitForNext(int index) override { promises_[at(index)].get_future().wait(); }
    void releasePrevious(int index) override {
        if (index > 0) {
            promises_[at(index - 1)].set_value();
        }
    }

private:
    static std::size_t at(int index) { return static_cast<std::size_t>(index); }
    std::vector<std::promise<void>> promises_;
};

class PipeChain : public BlockingChain {
public:
    // Closes both ends of every pipe that prepare opened.
    ~PipeChain() override {
        for (auto& ends : pipes_) {
            close(ends[0]);
            close(ends[1]);
        }
    }
    void prepare(int count) override {
        pipes_.resize(static_cast<std::size_t>(count));
        for (auto& ends : pipes_) {
            ASSERT_EQ(pipe(ends.data()), 0);
        }
    }
    void waitForNext(int index) override {
        char byte = 0;
        // Blocks in the kernel until task index+1 writes its byte. The pool has no BlockingScope
        // here, so only its monitor's sleep checks can see this worker as blocked.
        EXPECT_EQ(read(pipes_[at(index)][0], &byte, 1), 1);
    }
    void releasePrevious(int index) override {
        if (index > 0) {
            EXPECT_EQ(write(pipes_[at(index - 1)][1], "x", 1), 1);
        }
    }

private:
    static std::size_t at(int index) { return static_cast<std::size_t>(index); }
    std::vector<std::array<int, 2>> pipes_;
};

// A named factory, so each instantiation builds a fresh chain and the name can label the test.
struct ChainCase {
    const char* name;
    std::unique_ptr<BlockingChain> (*make)();
};

class ElasticPoolTest : public testing::TestWithParam<ChainCase> {};

// Posts count chained tasks through post and waits for the group. On timeout the failure message
// shows how many tasks finished. Every task still waiting holds its worker, so up to count workers
// may be needed at once. With count 24 and concurrency 2, that is far past the pool's concurrency.
void runChain(BlockingChain& chain, int count, const std::function<void(DispatchWork)>& post) {
    chain.prepare(count);
    DispatchGroup group;
    std::atomic<int> finished{0};
    for (int i = 0; i < count; ++i) {
        group.enter();
        // i is captured by value so each task keeps its own index. The rest is shared by
        // reference.
        post([&, i] {
            if (i + 1 < count) {
                chain.waitForNext(i);
            }
            chain.releasePrevious(i);
            finished.fetch_add(1);
            group.leave();
        });
    }
    ASSERT_TRUE(group.wait(patience())) << finished.load() << " of " << count << " finished";
}

TEST_P(ElasticPoolTest, MoreBlockedTasksThanWorkersAllComplete) {
    // idleTimeout is only 50 ms, so the surplus workers retire within the eventually() check
    // below.
    ThreadPool pool(ThreadPool::Options{.concurrency = 2, .idleTimeout = 50ms});
    const auto chain = GetParam().make();
    runChain(*chain, 24, [&](DispatchWork work) {
        pool.submit(dispatchQoSRank(DispatchQoS::default_), DispatchJob{std::move(work)});
    });
    EXPECT_GE(pool.threadCount(), 2u);
    // Surplus workers retire once idle.
    EXPECT_TRUE(eventually([&] { return pool.threadCount() <= 2; })) << pool.threadCount();
}

TEST_P(ElasticPoolTest, GlobalQueueServesMoreBlockedTasksThanCores) {
    const auto chain = GetParam().make();
    // At least four times the number of cores and never fewer than 8, so the chain needs more
    // workers than there are cores.
    const int count = 4 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    runChain(*chain, count,
             [](DispatchWork work) { DispatchQueue::global()->async(std::move(work)); });
}

// Each wait kind runs both tests above. The lambda turns the ChainCase name into the test's
// parameter suffix.
INSTANTIATE_TEST_SUITE_P(
    Waits, ElasticPoolTest,
    testing::Values(
        ChainCase{"Semaphore", [] { return std::unique_ptr<BlockingChain>(new SemaphoreChain); }},
        ChainCase{"Future", [] { return std::unique_ptr<BlockingChain>(new FutureChain); }},
        ChainCase{"Pipe", [] { return std::unique_ptr<BlockingChain>(new PipeChain); }}),
    [](const auto& info) { return std::string(info.param.name); });

// All eight jobs block on one semaphore, so an unbounded pool would grow to eight. With maxThreads
// 3, at most three run at once, and most records the peak seen.
TEST(ThreadPoolTest, NeverExceedsItsThreadBound) {
    ThreadPool pool(ThreadPool::Options{.concurrency = 1, .maxThreads = 3});
    DispatchSemaphore release;
    std::atomic<int> running{0}, most{0}, finished{0};
    for (int i = 0; i < 8; ++i) {
        pool.submit(0, DispatchJob{[&] {
                        const int now = running.fetch_add(1) + 1;
                        int seen = most.load();
                        // Raises most to now. compare_exchange_weak reloads seen when it fails, so
                        // the loop ends once most is at least now.
                        while (now > seen && !most.compare_exchange_weak(seen, now)) {
                        }
                        release.wait();
                        running.fetch_sub(1);
                        finished.fetch_add(1);
                    }});
    }
    // Waits until three jobs are blocked; the other five stay queued.
    EXPECT_TRUE(eventually([&] { return running.load() == 3; }));
    EXPECT_LE(pool.threadCount(), 3u);
    // One signal per job, so the queued jobs pass their wait as soon as they start.
    for (int i = 0; i < 8; ++i) {
        release.signal();
    }
    EXPECT_TRUE(eventually([&] { return finished.load() == 8; }));
    EXPECT_EQ(most.load(), 3);
}

TEST(ThreadPoolTest, TakesHigherQoSWorkFirst) {
    // maxThreads 1 keeps the pool from adding a worker even though release.wait counts as
    // blocking. The queued jobs therefore run one at a time, in the order the pool picks them.
    ThreadPool pool(ThreadPool::Options{.concurrency = 1, .maxThreads = 1});
    DispatchSemaphore holding, release, done;
    std::vector<int> order;
    pool.submit(0, DispatchJob{[&] {  // holds the only worker while the others queue up
                    holding.signal();
                    release.wait();
                }});
    // Makes sure the single worker is inside the holding job before the rank jobs are queued, so
    // none of them can start before all are queued.
    ASSERT_TRUE(holding.wait(patience()));
    for (int rank = 0; rank < kDispatchQoSRankCount; ++rank) {
        pool.submit(rank, DispatchJob{[&, rank] {
                        order.push_back(rank);
                        done.signal();
                    }});
    }
    release.signal();
    for (int rank = 0; rank < kDispatchQoSRankCount; ++rank) {
        ASSERT_TRUE(done.wait(patience()));
    }
    // Ranks were queued in ascending order but come out highest first: 4 down to 0.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(ThreadPoolTest, DestroyingThePoolFinishesQueuedJobs) {
    std::atomic<int> ran{0};
    {
        // Leaving this scope runs the destructor, which must finish all 1000 queued jobs before it
        // returns.
        ThreadPool pool(ThreadPool::Options{.concurrency = 2});
        for (int i = 0; i < 1000; ++i) {
            pool.submit(2, DispatchJob{[&] { ran.fetch_add(1); }});
        }
    }
    EXPECT_EQ(ran.load(), 1000);
}

TEST(ThreadPoolTest, BlockingScopeOutsideThePoolIsHarmless) {
    // On a thread that is not a pool worker, building and destroying the scope must neither abort
    // nor touch any pool.
    ThreadPool::BlockingScope scope;
    SUCCEED();
}

}  // namespace
}  // namespace pf
