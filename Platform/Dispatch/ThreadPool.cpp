/*
 * Keeps worker threads running DispatchJobs from per-rank queues, higher ranks first, with all
 * state under mutex_. A submission takes one action, in order: claim the spinning worker, wake the
 * most recently idled one, start a thread while fewer than concurrency_ workers are runnable, or
 * wake the monitor; wake-ups are applied after the lock is dropped. A worker runs jobs while any
 * are queued, spins briefly, then waits on the idle stack and exits after an idle time-out when
 * threads exceed concurrency_. Workers inside a BlockingScope, or seen asleep in the kernel in two
 * monitor scans of one job, stop counting as runnable, so more threads may start, up to
 * maxThreads_.
 */
#include "Platform/Dispatch/ThreadPool.h"

#include "Platform/Dispatch/DispatchSpin.h"
#include "Platform/Dispatch/DispatchThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace pf {

namespace {

constexpr auto kSpinTime = std::chrono::microseconds(20);

}  // namespace

// Set only on worker threads while workerMain runs, so a BlockingScope opened on any other thread
// finds no pool and does nothing.
thread_local ThreadPool* ThreadPool::currentPool_ = nullptr;
thread_local ThreadPool::Worker* ThreadPool::currentWorker_ = nullptr;

// A zero concurrency means the hardware thread count, at least 1, and maxThreads_ never falls
// below concurrency_: zero concurrency with maxThreads 2 on an 8-thread machine gives 8 and 8.
ThreadPool::ThreadPool(Options options)
    : concurrency_(options.concurrency != 0 ? options.concurrency
                                            : std::max(1u, std::thread::hardware_concurrency())),
      maxThreads_(std::max(options.maxThreads, concurrency_)),
      idleTimeout_(options.idleTimeout),
      monitorInterval_(options.monitorInterval),
      spins_(dispatchSpinningHelps()) {
    monitor_ = startDispatchThread("pf.pool-monitor", [this] { monitorMain(); });
}

// Workers still run every queued job before they see stopping_; the destructor returns only once
// every thread has retired, including any the monitor started before it was joined.
ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Worker* worker : idleWorkers_) {
            worker->woken = true;
            worker->wake.notify_one();
        }
        idleWorkers_.clear();
    }
    monitorWake_.notify_all();
    monitor_.join();
    std::unique_lock lock(mutex_);
    workerExited_.wait(lock, [this] { return threads_ == 0; });
}

ThreadPool& ThreadPool::shared() {
    // Never destroyed: workers may still run while the program exits.
    static ThreadPool* const pool = new ThreadPool();
    return *pool;
}

void ThreadPool::submit(int qosRank, DispatchJob job) {
    Wakeups wakeups;
    {
        std::lock_guard lock(mutex_);
        // qosRank indexes queues_ directly; queuedHint_ mirrors queued_ for readers that do not
        // take the lock.
        queues_[static_cast<std::size_t>(qosRank)].push(std::move(job));
        queuedHint_.store(++queued_, std::memory_order_relaxed);
        provideWorkerLocked(wakeups);
    }
    apply(wakeups);
}

unsigned ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

// Wakes an idle worker for waiting work, or adds one while fewer than `concurrency_` workers
// can run; otherwise lets the monitor look for blocked workers.
void ThreadPool::provideWorkerLocked(Wakeups& wakeups) {
    // A spinning worker is the cheapest choice: it sees the claim without a wake-up and finds the
    // job once it relocks. Popping from the back wakes the most recently idled worker.
    if (spinner_ != nullptr && !spinnerClaimed_.load(std::memory_order_relaxed)) {
        spinnerClaimed_.store(true, std::memory_order_release);
    } else if (!idleWorkers_.empty()) {
        Worker* worker = idleWorkers_.back();
        idleWorkers_.pop_back();
        worker->woken = true;
        wakeups.woken = worker;
    } else if (runnableLocked() < concurrency_) {
        wakeups.started = reserveWorkerLocked();
    } else if (monitorAsleep_) {
        monitorAsleep_ = false;
        wakeups.monitor = true;
    }
}

// threads_ is counted before the thread exists, so later calls under the lock see it; tid stays 0
// until the thread records it, which makes the monitor skip the worker.
ThreadPool::Worker* ThreadPool::reserveWorkerLocked() {
    if (threads_ >= maxThreads_ || stopping_) {
        return nullptr;
    }
    auto retired = std::find_if(workers_.begin(), workers_.end(),
                                [](const Worker& worker) { return !worker.alive; });
    Worker& worker = retired != workers_.end() ? *retired : workers_.emplace_back();
    worker.alive = true;
    worker.tid = 0;
    worker.busy = false;
    worker.woken = false;
    ++threads_;
    return &worker;
}

void ThreadPool::apply(const Wakeups& wakeups) {
    if (wakeups.woken != nullptr) {
        wakeups.woken->wake.notify_one();
    }
    if (wakeups.monitor) {
        monitorWake_.notify_one();
    }
    if (wakeups.started != nullptr) {
        startWorker(wakeups.started);
    }
}

void ThreadPool::startWorker(Worker* worker) {
    try {
        startDispatchThread("pf.worker", [this, worker] { workerMain(worker); }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the workers that exist serve the queue.
        std::lock_guard lock(mutex_);
        retireWorkerLocked(*worker);
    }
}

void ThreadPool::retireWorkerLocked(Worker& worker) {
    worker.alive = false;
    worker.tid = 0;
    --threads_;
    workerExited_.notify_all();
}

// Runnable workers: busy ones that are not blocked, and those woken for new work.
unsigned ThreadPool::runnableLocked() const {
    // A woken worker has already left the idle stack, so it counts: 8 threads, 2 idle and 1
    // blocked leave 5 runnable.
    return threads_ - static_cast<unsigned>(idleWorkers_.size()) - blocked_;
}

bool ThreadPool::saturatedLocked() const {
    return queued_ > 0 && idleWorkers_.empty();
}

void ThreadPool::workerMain(Worker* worker) {
    currentPool_ = this;
    currentWorker_ = worker;
    std::unique_lock lock(mutex_);
    worker->tid = gettid();
    bool spun = false;
    for (;;) {
        // The lock is held except while a job runs or the worker spins. Queued work comes before
        // stopping_, and `spun` allows one unclaimed spin between sleeps.
        if (queued_ > 0) {
            runOneJob(*worker, lock);
            spun = false;
        } else if (stopping_) {
            break;
        } else if (!spun && spins_ && spinner_ == nullptr) {
            spun = !spinForWork(*worker, lock);
        } else {
            spun = false;
            waitForWork(*worker, lock);
            // With concurrency 4, a worker that times out with nothing queued exits when 6 threads
            // exist and waits again when 4 do.
            if (!worker->woken && queued_ == 0 && threads_ > concurrency_) {
                break;  // idle too long, and more workers than wanted
            }
        }
    }
    currentPool_ = nullptr;
    currentWorker_ = nullptr;
    retireWorkerLocked(*worker);
}

// Waits on the idle stack until new work takes the worker off it or the idle time-out passes.
void ThreadPool::waitForWork(Worker& worker, std::unique_lock<std::mutex>& lock) {
    worker.woken = false;
    // Pushed where provideWorkerLocked pops; the predicate ignores spurious wake-ups, and a worker
    // that timed out removes itself because no waker popped it.
    idleWorkers_.push_back(&worker);
    worker.wake.wait_for(lock, idleTimeout_, [&worker] { return worker.woken; });
    if (!worker.woken) {
        idleWorkers_.erase(std::find(idleWorkers_.begin(), idleWorkers_.end(), &worker));
    }
}

// Spins without the lock until a submission claims this worker or the spin time ends; true
// when claimed.
bool ThreadPool::spinForWork(Worker& worker, std::unique_lock<std::mutex>& lock) {
    // One spinner at a time; provideWorkerLocked sets the claim under the lock, and its release
    // store pairs with the acquire load here.
    spinner_ = &worker;
    spinnerClaimed_.store(false, std::memory_order_relaxed);
    lock.unlock();
    dispatchSpinUntil([this] { return spinnerClaimed_.load(std::memory_order_acquire); },
                      kSpinTime);
    lock.lock();
    spinner_ = nullptr;
    return spinnerClaimed_.load(std::memory_order_relaxed);
}

void ThreadPool::runOneJob(Worker& worker, std::unique_lock<std::mutex>& lock) {
    DispatchJob job = takeJobLocked();
    // busy and the new jobSerial let the monitor tell whether a worker is still in the job it last
    // probed.
    worker.busy = true;
    ++worker.jobSerial;
    lock.unlock();
    job.run();
    job = DispatchJob{};  // captured state dies outside the lock
    lock.lock();
    const bool wasBlocked = isBlocked(worker);
    worker.busy = false;
    // Finishing the job ends any blocked state the monitor found, and updateBlocked gives back its
    // count in blocked_.
    worker.foundBlocked = false;
    worker.hasSleepingSerial = false;
    updateBlocked(worker, wasBlocked);
}

DispatchJob ThreadPool::takeJobLocked() {
    for (auto rank = queues_.rbegin(); rank != queues_.rend(); ++rank) {
        if (!rank->empty()) {
            queuedHint_.store(--queued_, std::memory_order_relaxed);
            return rank->pop();
        }
    }
    return DispatchJob{};
}

bool ThreadPool::isBlocked(const Worker& worker) {
    return worker.blockingScopes > 0 || worker.foundBlocked;
}

void ThreadPool::updateBlocked(Worker& worker, bool wasBlocked) {
    const bool blocked = isBlocked(worker);
    // blocked_ counts workers, not scopes, so nested BlockingScopes count once.
    if (blocked && !wasBlocked) {
        ++blocked_;
    } else if (!blocked && wasBlocked) {
        --blocked_;
    }
}

void ThreadPool::enterBlocking(Worker& worker) {
    Wakeups wakeups;
    {
        std::lock_guard lock(mutex_);
        const bool wasBlocked = isBlocked(worker);
        ++worker.blockingScopes;
        updateBlocked(worker, wasBlocked);
        // This worker no longer counts as runnable, so waiting work may get another worker at
        // once.
        if (queued_ > 0) {
            provideWorkerLocked(wakeups);
        }
    }
    apply(wakeups);
}

void ThreadPool::leaveBlocking(Worker& worker) {
    std::lock_guard lock(mutex_);
    const bool wasBlocked = isBlocked(worker);
    --worker.blockingScopes;
    updateBlocked(worker, wasBlocked);
}

ThreadPool::BlockingScope::BlockingScope() : pool_(currentPool_) {
    if (pool_ != nullptr) {
        pool_->enterBlocking(*currentWorker_);
    }
}

ThreadPool::BlockingScope::~BlockingScope() {
    if (pool_ != nullptr) {
        pool_->leaveBlocking(*currentWorker_);
    }
}

// While work waits and no worker is free, checks every interval for workers asleep in the
// kernel and adds workers for the ones that stay asleep in the same job.
void ThreadPool::monitorMain() {
    std::unique_lock lock(mutex_);
    // While nothing waits or an idle worker exists, the monitor sleeps until provideWorkerLocked
    // sees monitorAsleep_ and wakes it; otherwise it scans once per interval.
    while (!stopping_) {
        if (!saturatedLocked()) {
            monitorAsleep_ = true;
            monitorWake_.wait(lock);
            monitorAsleep_ = false;
            continue;
        }
        monitorWake_.wait_for(lock, monitorInterval_);
        if (!stopping_ && saturatedLocked()) {
            scanForBlockedWorkers(lock);
        }
    }
}

void ThreadPool::scanForBlockedWorkers(std::unique_lock<std::mutex>& lock) {
    std::vector<SleepProbe> probes;
    for (const Worker& worker : workers_) {
        if (worker.alive && worker.busy && !isBlocked(worker) && worker.tid != 0) {
            probes.push_back({worker.tid, worker.jobSerial, false});
        }
    }
    lock.unlock();
    for (SleepProbe& probe : probes) {
        probe.sleeping = isAsleep(probe.tid);
    }
    lock.lock();
    // Matching on tid and jobSerial skips workers that moved past the probed job while /proc was
    // read without the lock.
    for (Worker& worker : workers_) {
        const auto probe = std::find_if(probes.begin(), probes.end(), [&](const SleepProbe& p) {
            return p.tid == worker.tid && p.jobSerial == worker.jobSerial;
        });
        if (probe == probes.end() || !worker.alive || !worker.busy || isBlocked(worker)) {
            continue;
        }
        // Two scans in a row must see the same job asleep: scan one sees job 7 asleep and records
        // 7, scan two sees 7 asleep again and counts the worker blocked; an awake probe in between
        // clears the record.
        if (!probe->sleeping) {
            worker.hasSleepingSerial = false;
        } else if (worker.hasSleepingSerial && worker.sleepingSerial == worker.jobSerial) {
            worker.foundBlocked = true;
            ++blocked_;
        } else {
            worker.hasSleepingSerial = true;
            worker.sleepingSerial = worker.jobSerial;
        }
    }
    std::vector<Worker*> started;
    // Starts no more workers than jobs are queued, stops at maxThreads_ or once runnable workers
    // reach concurrency_, and creates the threads after the lock is dropped.
    while (runnableLocked() < concurrency_ && started.size() < queued_) {
        Worker* worker = reserveWorkerLocked();
        if (worker == nullptr) {
            break;
        }
        started.push_back(worker);
    }
    lock.unlock();
    for (Worker* worker : started) {
        startWorker(worker);
    }
    lock.lock();
}

bool ThreadPool::isAsleep(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr || nameEnd[1] != ' ') {
        return false;
    }
    // S and D are the kernel's interruptible and uninterruptible sleep states; any read or parse
    // failure counts as awake.
    return nameEnd[2] == 'S' || nameEnd[2] == 'D';
}

}  // namespace pf
