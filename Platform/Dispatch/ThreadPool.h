#pragma once

#include "Platform/Dispatch/DispatchJob.h"
#include "Platform/Dispatch/DispatchJobQueue.h"
#include "Platform/Dispatch/DispatchQoS.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

// The elastic pool of worker threads behind the global queues. It keeps `concurrency` workers
// runnable: when a worker blocks while work waits, it starts another one, up to `maxThreads`.
// A worker counts as blocked while it is inside a BlockingScope (the dispatch layer's own waits
// open one) or when the pool's monitor finds it asleep in the kernel twice in a row with the
// same job (any other blocking call: sleeps, pipes, waiting for a process). Surplus workers
// exit after `idleTimeout` without work. Jobs of higher QoS ranks are taken first; new work
// wakes the most recently idle worker, whose cache and CPU are most likely still warm. One
// worker that runs out of work spins briefly before it sleeps, so work that follows closely
// (a reply, the next item of a stream) is taken without a sleep and a wake-up.
//
// Thread rule: thread-safe. Destroying a pool waits for its queued jobs to finish; the shared
// pool is never destroyed.
class ThreadPool {
public:
    struct Options {
        unsigned concurrency = 0;  // runnable workers wanted; 0 means the number of cores
        unsigned maxThreads = 256;
        std::chrono::milliseconds idleTimeout{5000};
        std::chrono::milliseconds monitorInterval{10};
    };

    explicit ThreadPool(Options options);
    ThreadPool() : ThreadPool(Options{}) {}
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    static ThreadPool& shared();

    void submit(int qosRank, DispatchJob job);

    unsigned threadCount() const;
    // Whether submitted jobs wait for a worker; a hint that may be out of date at once.
    bool hasWaitingJobs() const { return queuedHint_.load(std::memory_order_relaxed) != 0; }
    unsigned concurrency() const { return concurrency_; }

    // Marks the calling worker as blocked while the scope lives, so waiting work gets another
    // worker at once. Costs nothing on threads that are not pool workers.
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        ThreadPool* pool_;
    };

private:
    // Worker records outlive their threads and are reused, so a wake-up sent after the lock
    // is released never reaches freed memory.
    struct Worker {
        bool alive = false;
        pid_t tid = 0;
        bool busy = false;
        bool woken = false;  // taken off the idle stack for new work
        std::condition_variable wake;
        unsigned blockingScopes = 0;
        bool foundBlocked = false;
        std::uint64_t jobSerial = 0;
        std::uint64_t sleepingSerial = 0;  // job seen asleep by the previous monitor scan
        bool hasSleepingSerial = false;
    };
    struct SleepProbe {
        pid_t tid;
        std::uint64_t jobSerial;
        bool sleeping;
    };
    // What a state change asks for once the lock is released.
    struct Wakeups {
        Worker* woken = nullptr;
        bool monitor = false;
        Worker* started = nullptr;
    };

    void workerMain(Worker* worker);
    void runOneJob(Worker& worker, std::unique_lock<std::mutex>& lock);
    DispatchJob takeJobLocked();
    void provideWorkerLocked(Wakeups& wakeups);
    Worker* reserveWorkerLocked();
    void apply(const Wakeups& wakeups);
    void startWorker(Worker* worker);
    void retireWorkerLocked(Worker& worker);
    void waitForWork(Worker& worker, std::unique_lock<std::mutex>& lock);
    bool spinForWork(Worker& worker, std::unique_lock<std::mutex>& lock);
    unsigned runnableLocked() const;
    bool saturatedLocked() const;
    static bool isBlocked(const Worker& worker);
    void updateBlocked(Worker& worker, bool wasBlocked);
    void enterBlocking(Worker& worker);
    void leaveBlocking(Worker& worker);
    void monitorMain();
    void scanForBlockedWorkers(std::unique_lock<std::mutex>& lock);
    static bool isAsleep(pid_t tid);

    const unsigned concurrency_;
    const unsigned maxThreads_;
    const std::chrono::milliseconds idleTimeout_;
    const std::chrono::milliseconds monitorInterval_;
    const bool spins_;  // only with more than one CPU: a spinner would hold up the waker

    mutable std::mutex mutex_;
    std::condition_variable workerExited_;
    std::condition_variable monitorWake_;
    std::array<DispatchJobQueue, kDispatchQoSRankCount> queues_;
    std::size_t queued_ = 0;
    std::atomic<std::size_t> queuedHint_{0};  // queued_, readable without the lock
    std::list<Worker> workers_;         // live and retired records
    unsigned threads_ = 0;              // live workers
    std::vector<Worker*> idleWorkers_;  // waiting for work; the most recently idle last
    unsigned blocked_ = 0;              // busy workers that are blocked
    Worker* spinner_ = nullptr;         // the one worker spinning for work before it sleeps
    std::atomic<bool> spinnerClaimed_{false};
    bool monitorAsleep_ = false;
    bool stopping_ = false;
    std::thread monitor_;

    static thread_local ThreadPool* currentPool_;
    static thread_local Worker* currentWorker_;
};

}  // namespace pf
