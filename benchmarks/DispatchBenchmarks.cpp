// Dispatch throughput and hand-off latency: our queues against a plain thread pool (one mutex,
// one condition variable, one deque of std::function) written here as the reference. Both run
// in the same process under the same CPU affinity, with the same completion signal.
#include <benchmark/benchmark.h>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kItemsPerIteration = 10000;

class ReferencePool {
public:
    explicit ReferencePool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ~ReferencePool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        available_.notify_all();
        for (auto& worker : workers_) {
            worker.join();
        }
    }

    void post(std::function<void()> item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        available_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            available_.wait(lock, [this] { return stopping_ || !items_.empty(); });
            if (items_.empty()) {
                return;
            }
            std::function<void()> item = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            item();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Signals the benchmark thread once a batch of items has run; the same for both sides.
class BatchDone {
public:
    void expect(int items) { remaining_.store(items, std::memory_order_relaxed); }
    void itemDone() {
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_ = true;
            finished_.notify_one();
        }
    }
    void wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
        done_ = false;
    }

private:
    // On a line of its own: every item writes it, and a neighbour on the benchmark thread's
    // stack would make both sides pay for sharing that has nothing to do with the queues.
    alignas(64) std::atomic<int> remaining_{0};
    alignas(64) std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
};

unsigned cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

template <typename Post>
void runBatches(benchmark::State& state, Post post) {
    BatchDone done;
    for (auto _ : state) {
        done.expect(kItemsPerIteration);
        for (int i = 0; i < kItemsPerIteration; ++i) {
            post([&done] { done.itemDone(); });
        }
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kItemsPerIteration);
}

void serial_ours(benchmark::State& state) {
    const auto queue = pf::DispatchQueue::makeSerial("bench.serial");
    runBatches(state, [&](pf::DispatchWork item) { queue->async(std::move(item)); });
}

void serial_reference(benchmark::State& state) {
    ReferencePool pool(1);
    runBatches(state, [&](std::function<void()> item) { pool.post(std::move(item)); });
}

void global_ours(benchmark::State& state) {
    const auto& queue = pf::DispatchQueue::global();
    runBatches(state, [&](pf::DispatchWork item) { queue->async(std::move(item)); });
}

void global_reference(benchmark::State& state) {
    ReferencePool pool(cores());
    runBatches(state, [&](std::function<void()> item) { pool.post(std::move(item)); });
}

// One round trip per item: post to another thread, wait for its reply.
void handoff_ours(benchmark::State& state) {
    const auto queue = pf::DispatchQueue::makeSerial("bench.handoff");
    pf::DispatchSemaphore reply;
    for (auto _ : state) {
        queue->async([&reply] { reply.signal(); });
        reply.wait();
    }
    state.SetItemsProcessed(state.iterations());
}

void handoff_reference(benchmark::State& state) {
    ReferencePool pool(1);
    std::mutex mutex;
    std::condition_variable replied;
    bool done = false;
    for (auto _ : state) {
        pool.post([&] {
            std::lock_guard lock(mutex);
            done = true;
            replied.notify_one();
        });
        std::unique_lock lock(mutex);
        replied.wait(lock, [&] { return done; });
        done = false;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(serial_ours)->UseRealTime();
BENCHMARK(serial_reference)->UseRealTime();
BENCHMARK(global_ours)->UseRealTime();
BENCHMARK(global_reference)->UseRealTime();
BENCHMARK(handoff_ours)->UseRealTime();
BENCHMARK(handoff_reference)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
