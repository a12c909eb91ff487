#pragma once

#include "Platform/Dispatch/DispatchJob.h"
#include "Platform/Dispatch/DispatchQoS.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace pf {

// The elastic pool of worker threads behind the global queues. It keeps `concurrency` workers
// runnable: when a worker blocks while work waits, it starts another one, up to `maxThreads`.
// A worker counts as blocked while it is inside a BlockingScope (the dispatch layer's own waits
// open one) or when the pool's monitor finds it asleep in the kernel twice in a row with the
// same job (any other blocking call: sleeps, pipes, waiting for a process). Surplus workers
// exit after `idleTimeout` without work. Jobs of higher QoS ranks are taken first.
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
    struct Worker {
        pid_t tid = 0;
        bool busy = false;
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
        bool worker = false;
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
    void removeWorkerLocked(const Worker* worker);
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

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workerExited_;
    std::condition_variable monitorWake_;
    std::array<std::deque<DispatchJob>, kDispatchQoSRankCount> queues_;
    std::size_t queued_ = 0;
    std::list<Worker> workers_;
    unsigned idle_ = 0;          // workers waiting for work
    unsigned wakesPending_ = 0;  // idle workers notified but not yet awake
    unsigned blocked_ = 0;       // busy workers that are blocked
    bool monitorAsleep_ = false;
    bool stopping_ = false;
    std::thread monitor_;

    static thread_local ThreadPool* currentPool_;
    static thread_local Worker* currentWorker_;
};

}  // namespace pf
