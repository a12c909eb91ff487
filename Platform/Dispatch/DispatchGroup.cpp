/*
 * Keeps a count, its waiters and pending notifications in one State shared by every copy of the
 * handle. enter and leave change the count under the mutex. The leave that brings it to zero takes
 * all queued notifications and wakes every waiter, then posts those notifications outside the
 * lock. notify queues work for that moment or posts it at once, and wait blocks on the condition
 * variable until the count is zero or the deadline passes.
 */
#include "Platform/Dispatch/DispatchGroup.h"

#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Foundation/Assert.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    unsigned long count = 0;
    std::vector<std::pair<DispatchQueueRef, DispatchWork>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() const {
    std::vector<std::pair<DispatchQueueRef, DispatchWork>> due;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count == 0) {
            PF_FATAL("Unbalanced call to DispatchGroup::leave()");
        }
        if (--state_->count > 0) {
            return;
        }
        // Swapping empties the list, so each notification is posted once and a later empty moment
        // finds nothing.
        due.swap(state_->notifications);
        state_->empty.notify_all();
    }
    for (auto& [queue, work] : due) {
        queue->async(std::move(work));
    }
}

void DispatchGroup::async(const DispatchQueueRef& queue, DispatchWork work) const {
    enter();
    // The lambda's copy of the group keeps State alive until its leave, even after every other
    // handle is gone.
    queue->async([group = *this, work = std::move(work)]() mutable {
        work();
        group.leave();
    });
}

void DispatchGroup::notify(const DispatchQueueRef& queue, DispatchWork work) const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue->async(std::move(work));
}

bool DispatchGroup::wait(DispatchTime deadline) const {
    {
        std::lock_guard lock(state_->mutex);
        // When the count is already zero, wait returns without entering a BlockingScope.
        if (state_->count == 0) {
            return true;
        }
    }
    ThreadPool::BlockingScope blocking;
    std::unique_lock lock(state_->mutex);
    // The predicate is checked under the lock, which covers spurious wakeups and a leave between
    // the first check and relocking.
    const auto isEmpty = [this] { return state_->count == 0; };
    if (deadline == kDispatchTimeForever) {
        state_->empty.wait(lock, isEmpty);
        return true;
    }
    return state_->empty.wait_until(lock, deadline, isEmpty);
}

}  // namespace pf
