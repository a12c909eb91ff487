#include "Platform/Dispatch/ThreadPool.h"

#include "Platform/Dispatch/DispatchThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace pf {

thread_local ThreadPool* ThreadPool::currentPool_ = nullptr;
thread_local ThreadPool::Worker* ThreadPool::currentWorker_ = nullptr;

ThreadPool::ThreadPool(Options options)
    : concurrency_(options.concurrency != 0 ? options.concurrency
                                            : std::max(1u, std::thread::hardware_concurrency())),
      maxThreads_(std::max(options.maxThreads, concurrency_)),
      idleTimeout_(options.idleTimeout),
      monitorInterval_(options.monitorInterval) {
    monitor_ = startDispatchThread("pf.pool-monitor", [this] { monitorMain(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    monitorWake_.notify_all();
    monitor_.join();
    std::unique_lock lock(mutex_);
    workerExited_.wait(lock, [this] { return workers_.empty(); });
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
        queues_[static_cast<std::size_t>(qosRank)].push_back(std::move(job));
        ++queued_;
        provideWorkerLocked(wakeups);
    }
    apply(wakeups);
}

unsigned ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(workers_.size());
}

// Wakes an idle worker for waiting work, or adds one while fewer than `concurrency_` workers
// can run; otherwise lets the monitor look for blocked workers.
void ThreadPool::provideWorkerLocked(Wakeups& wakeups) {
    if (idle_ > wakesPending_) {
        ++wakesPending_;
        wakeups.worker = true;
    } else if (runnableLocked() < concurrency_) {
        wakeups.started = reserveWorkerLocked();
    } else if (monitorAsleep_) {
        monitorAsleep_ = false;
        wakeups.monitor = true;
    }
}

ThreadPool::Worker* ThreadPool::reserveWorkerLocked() {
    if (workers_.size() >= maxThreads_ || stopping_) {
        return nullptr;
    }
    return &workers_.emplace_back();
}

void ThreadPool::apply(const Wakeups& wakeups) {
    if (wakeups.worker) {
        workAvailable_.notify_one();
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
        removeWorkerLocked(worker);
    }
}

void ThreadPool::removeWorkerLocked(const Worker* worker) {
    workers_.remove_if([worker](const Worker& candidate) { return &candidate == worker; });
    workerExited_.notify_all();
}

// Runnable workers: busy ones that are not blocked, plus idle ones already woken for work.
unsigned ThreadPool::runnableLocked() const {
    return static_cast<unsigned>(workers_.size()) - idle_ - blocked_ + wakesPending_;
}

bool ThreadPool::saturatedLocked() const {
    return queued_ > 0 && idle_ == wakesPending_;
}

void ThreadPool::workerMain(Worker* worker) {
    currentPool_ = this;
    currentWorker_ = worker;
    std::unique_lock lock(mutex_);
    worker->tid = gettid();
    for (;;) {
        if (queued_ > 0) {
            runOneJob(*worker, lock);
            continue;
        }
        if (stopping_) {
            break;
        }
        ++idle_;
        const std::cv_status status = workAvailable_.wait_for(lock, idleTimeout_);
        --idle_;
        // Any wake-up settles one notification; counting low only costs an extra notify.
        if (wakesPending_ > 0) {
            --wakesPending_;
        }
        if (status == std::cv_status::timeout && queued_ == 0 && workers_.size() > concurrency_) {
            break;
        }
    }
    currentPool_ = nullptr;
    currentWorker_ = nullptr;
    removeWorkerLocked(worker);
}

void ThreadPool::runOneJob(Worker& worker, std::unique_lock<std::mutex>& lock) {
    DispatchJob job = takeJobLocked();
    worker.busy = true;
    ++worker.jobSerial;
    lock.unlock();
    job.run();
    job = DispatchJob{};  // captured state dies outside the lock
    lock.lock();
    const bool wasBlocked = isBlocked(worker);
    worker.busy = false;
    worker.foundBlocked = false;
    worker.hasSleepingSerial = false;
    updateBlocked(worker, wasBlocked);
}

DispatchJob ThreadPool::takeJobLocked() {
    for (auto rank = queues_.rbegin(); rank != queues_.rend(); ++rank) {
        if (!rank->empty()) {
            DispatchJob job = std::move(rank->front());
            rank->pop_front();
            --queued_;
            return job;
        }
    }
    return DispatchJob{};
}

bool ThreadPool::isBlocked(const Worker& worker) {
    return worker.blockingScopes > 0 || worker.foundBlocked;
}

void ThreadPool::updateBlocked(Worker& worker, bool wasBlocked) {
    const bool blocked = isBlocked(worker);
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
        if (worker.busy && !isBlocked(worker) && worker.tid != 0) {
            probes.push_back({worker.tid, worker.jobSerial, false});
        }
    }
    lock.unlock();
    for (SleepProbe& probe : probes) {
        probe.sleeping = isAsleep(probe.tid);
    }
    lock.lock();
    for (Worker& worker : workers_) {
        const auto probe = std::find_if(probes.begin(), probes.end(), [&](const SleepProbe& p) {
            return p.tid == worker.tid && p.jobSerial == worker.jobSerial;
        });
        if (probe == probes.end() || !worker.busy || isBlocked(worker)) {
            continue;
        }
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
    return nameEnd[2] == 'S' || nameEnd[2] == 'D';
}

}  // namespace pf
