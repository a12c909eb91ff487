/*
 * Runs items side by side on the target queue while keeping barriers exclusive. enqueue either
 * counts a job as started and forwards it to the target, or parks it in waiting_. perform runs the
 * work and then calls finish, which frees the slot and forwards, in order, every waiting job that
 * can now start. keepAlive_ holds a reference to the queue from its first enqueue until nothing
 * runs, since jobs on the target point back to it through owner.
 */
#include "Platform/Dispatch/ConcurrentDispatchQueue.h"

#include <vector>

namespace pf {

ConcurrentDispatchQueue::ConcurrentDispatchQueue(std::string label, DispatchQoS qos,
                                                 DispatchQueueRef target)
    : DispatchQueue(std::move(label), qos, std::move(target)) {}

void ConcurrentDispatchQueue::enqueue(DispatchJob job) {
    if (job.owner != nullptr) {
        // A job of a queue targeting this one: it needs this queue's accounting around it.
        job = DispatchJob{[inner = std::move(job)]() mutable { inner.run(); }};
    }
    // From here on the job counts as this queue's own, so the target runs it through this queue's
    // perform and finish.
    job.owner = this;
    {
        std::lock_guard lock(mutex_);
        if (keepAlive_ == nullptr) {
            keepAlive_ = shared_from_this();
        }
        // Any waiting item blocks new ones even when they could start, so items start in
        // submission order. For example, with a barrier waiting behind two running items, a plain
        // item queues behind the barrier.
        if (!waiting_.empty() || !canStartLocked(job.barrier)) {
            waiting_.push(std::move(job));
            return;
        }
        startLocked(job.barrier);
    }
    // The job is forwarded after the lock is released, so the target never receives it while
    // mutex_ is held.
    enqueueOn(*target(), std::move(job));
}

void ConcurrentDispatchQueue::perform(DispatchJob& job) {
    {
        Frame frame(this);
        job.work();
    }
    // finish runs only after the Frame scope has closed around the work.
    finish(job.barrier);
}

bool ConcurrentDispatchQueue::canStartLocked(bool barrier) const {
    // With running_ at 3 and no barrier, a fourth plain item may start but a barrier may not.
    return barrier ? running_ == 0 && !barrierRunning_ : !barrierRunning_;
}

void ConcurrentDispatchQueue::startLocked(bool barrier) {
    if (barrier) {
        barrierRunning_ = true;
    } else {
        ++running_;
    }
}

void ConcurrentDispatchQueue::finish(bool barrier) {
    std::vector<DispatchJob> started;
    DispatchQueueRef releasedSelf;  // the queue may die with it: nothing touches `this` after
    {
        std::lock_guard lock(mutex_);
        if (barrier) {
            barrierRunning_ = false;
        } else {
            --running_;
        }
        // Stops at the first item that cannot start. After a barrier ends, plain items start up to
        // the next waiting barrier, which then waits for them.
        while (!waiting_.empty() && canStartLocked(waiting_.front().barrier)) {
            startLocked(waiting_.front().barrier);
            started.push_back(waiting_.pop());
        }
        if (running_ == 0 && !barrierRunning_) {
            // This is reached only when fully idle, so started is empty. The last self-reference
            // then drops at function exit.
            releasedSelf = std::move(keepAlive_);
        }
    }
    for (DispatchJob& job : started) {
        enqueueOn(*target(), std::move(job));
    }
}

bool ConcurrentDispatchQueue::tryAcquireInline(bool barrier) {
    std::lock_guard lock(mutex_);
    // Uses the same test as enqueue, so inline work never overtakes waiting items. Each success
    // must be paired with releaseInline.
    if (!waiting_.empty() || !canStartLocked(barrier)) {
        return false;
    }
    startLocked(barrier);
    return true;
}

void ConcurrentDispatchQueue::releaseInline(bool barrier) {
    finish(barrier);
}

}  // namespace pf
