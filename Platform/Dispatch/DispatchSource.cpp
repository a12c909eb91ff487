/*
 * Implements the state shared by event sources under one mutex: suspend count, started and
 * cancelled flags, a pending merged value, and a flag for a queued or running delivery. Subclasses
 * report events through mergeEvent, which merges into pending data and posts one delivery when
 * running. deliver() on the queue hands that value to the event handler, calls eventHandledLocked
 * and reposts if more arrived. cancel() stops watching and drops pending data. The cancellation
 * handler is claimed exactly once, either by a queued delivery or by a task cancel() posts.
 */
#include "Platform/Dispatch/DispatchSource.h"

#include "Platform/Foundation/Assert.h"

namespace pf {

DispatchSource::DispatchSource(DispatchQueueRef queue, Merge merge)
    : queue_(std::move(queue)), merge_(merge) {
    PF_ASSERT(queue_ != nullptr);
}

DispatchSource::~DispatchSource() = default;

void DispatchSource::setEventHandler(DispatchWork handler) {
    // The shared_ptr lets deliver() copy the handler under the lock and call it unlocked, even if
    // it is replaced meanwhile. After cancel() the new handler is dropped.
    auto shared = std::make_shared<const DispatchWork>(std::move(handler));
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
        eventHandler_.swap(shared);
    }
}

void DispatchSource::setCancelHandler(DispatchWork handler) {
    std::unique_lock lock(mutex_);
    // Once cancellation is claimed, runCancellation may already have taken the handler, so a new
    // one is ignored.
    if (!cancellationClaimed_) {
        cancelHandler_.swap(handler);
    }
    lock.unlock();  // the replaced handler's captures die outside the lock
}

void DispatchSource::resume() {
    std::unique_lock lock(mutex_);
    // suspendCount_ starts at 1, so the first resume() reaches 0 and starts watching.
    if (suspendCount_ == 0) {
        PF_FATAL("Over-resume of a dispatch source");
    }
    if (--suspendCount_ > 0 || cancelled_) {
        return;
    }
    if (!started_) {
        started_ = true;
        startWatchingLocked();
    }
    // Data merged while suspended, or by startWatchingLocked, gets one delivery unless one is
    // already queued.
    const bool post = hasPending_ && !deliveryQueued_;
    deliveryQueued_ = deliveryQueued_ || post;
    lock.unlock();
    if (post) {
        postDelivery();
    }
}

void DispatchSource::suspend() {
    std::lock_guard lock(mutex_);
    ++suspendCount_;
}

void DispatchSource::cancel() {
    std::unique_lock lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    discardPendingLocked();
    if (started_) {
        stopWatchingLocked();
    }
    // A queued delivery runs the cancellation handler itself, after its event handler.
    const bool post = !deliveryQueued_ && claimCancellationLocked();
    lock.unlock();
    if (post) {
        // This task holds a strong reference, so the cancellation handler runs even if the caller
        // then drops the source.
        queue_->async([self = shared_from_this()] { self->runCancellation(); });
    }
}

bool DispatchSource::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void DispatchSource::mergeEvent(std::uint64_t data) {
    std::unique_lock lock(mutex_);
    mergeEventLocked(lock, data);
}

void DispatchSource::mergeEventLocked(std::unique_lock<std::mutex>& lock, std::uint64_t data) {
    if (cancelled_) {
        lock.unlock();
        return;
    }
    mergePendingLocked(data);
    // Posting is skipped while suspended or when a delivery is queued; that delivery picks up the
    // merged value.
    const bool post = suspendCount_ == 0 && !deliveryQueued_;
    deliveryQueued_ = deliveryQueued_ || post;
    lock.unlock();
    if (post) {
        postDelivery();
    }
}

void DispatchSource::mergePendingLocked(std::uint64_t data) {
    // With add, pending 2 and incoming 1 give 3; with replace, only the incoming value is kept.
    pending_ = hasPending_ ? combine(pending_, data) : data;
    hasPending_ = true;
}

void DispatchSource::discardPendingLocked() {
    hasPending_ = false;
    pending_ = 0;
}

std::uint64_t DispatchSource::combine(std::uint64_t pending, std::uint64_t incoming) const {
    switch (merge_) {
        case Merge::add:
            return pending + incoming;
        case Merge::bitwiseOr:
            return pending | incoming;
        case Merge::replace:
            break;
    }
    return incoming;
}

// A queued delivery does not keep the source alive: dropping the last reference stops it.
void DispatchSource::postDelivery() {
    queue_->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->deliver();
        }
    });
}

void DispatchSource::deliver() {
    std::unique_lock lock(mutex_);
    // A delivery that finds the source cancelled runs the cancellation handler unless it was
    // already claimed.
    if (cancelled_) {
        deliveryQueued_ = false;
        const bool cancelNow = claimCancellationLocked();
        lock.unlock();
        if (cancelNow) {
            runCancellation();
        }
        return;
    }
    if (suspendCount_ > 0 || !hasPending_) {
        deliveryQueued_ = false;  // resume() posts again
        return;
    }
    const std::uint64_t data = pending_;
    discardPendingLocked();
    const std::shared_ptr<const DispatchWork> handler = eventHandler_;
    lock.unlock();

    // data_ is stored before the handler runs, so data() inside it reads this event's value.
    data_.store(data, std::memory_order_relaxed);
    if (handler != nullptr && *handler) {
        (*handler)();
    }

    // Events merged while the handler ran were not posted because deliveryQueued_ was still set.
    // They are reposted below, so the handler never overlaps itself.
    lock.lock();
    deliveryQueued_ = false;
    if (cancelled_) {
        const bool cancelNow = claimCancellationLocked();
        lock.unlock();
        if (cancelNow) {
            runCancellation();
        }
        return;
    }
    // eventHandledLocked may merge more data, as a read source does, so `again` is computed after
    // it.
    eventHandledLocked();
    const bool again = hasPending_ && suspendCount_ == 0;
    deliveryQueued_ = again;
    lock.unlock();
    if (again) {
        postDelivery();
    }
}

bool DispatchSource::claimCancellationLocked() {
    if (cancellationClaimed_) {
        return false;
    }
    cancellationClaimed_ = true;
    return true;
}

void DispatchSource::runCancellation() {
    std::unique_lock lock(mutex_);
    // Both handlers are moved out under the lock and destroyed as locals after the call, outside
    // the lock, which releases their captures.
    DispatchWork cancelHandler = std::move(cancelHandler_);
    std::shared_ptr<const DispatchWork> eventHandler = std::move(eventHandler_);
    lock.unlock();
    if (cancelHandler) {
        cancelHandler();
    }
}

}  // namespace pf
