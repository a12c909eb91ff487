#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pf {

// What every event source shares: handlers, suspension and cancellation. A source is created
// suspended; the first resume() starts it. Events that arrive while the source is suspended or
// while its handler runs are merged into pending data and delivered afterwards, so the event
// handler never runs concurrently with itself. After cancel() no event handler starts; the
// cancellation handler runs once on the source's queue, after the last event handler has
// returned, and then both handlers are released (which breaks cycles through captures).
// Destroying the last reference stops the source without running the cancellation handler.
//
// Thread rule: thread-safe; handlers run on the source's queue.
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    virtual ~DispatchSource();
    DispatchSource(const DispatchSource&) = delete;
    DispatchSource& operator=(const DispatchSource&) = delete;

    void setEventHandler(DispatchWork handler);
    void setCancelHandler(DispatchWork handler);
    void resume();
    void suspend();
    void cancel();
    bool isCancelled() const;
    // The data of the event being handled (each source says what it holds); read it in the
    // event handler.
    std::uint64_t data() const { return data_.load(std::memory_order_relaxed); }
    const DispatchQueueRef& queue() const { return queue_; }

protected:
    enum class Merge { add, bitwiseOr, replace };

    DispatchSource(DispatchQueueRef queue, Merge merge);

    std::unique_lock<std::mutex> lockState() const { return std::unique_lock(mutex_); }
    // Records an event; posts its delivery when the source is running. Unlocks `lock`.
    void mergeEventLocked(std::unique_lock<std::mutex>& lock, std::uint64_t data);
    void mergeEvent(std::uint64_t data);
    // Records an event without posting; for hooks that run inside a delivery.
    void mergePendingLocked(std::uint64_t data);
    void discardPendingLocked();

    // Start and stop watching, with the state lock held: start at the first resume, stop at
    // cancel (only when started). Sources unregister in their destructors as well.
    virtual void startWatchingLocked() = 0;
    virtual void stopWatchingLocked() = 0;
    // Runs after each event handler returned, with the state lock held.
    virtual void eventHandledLocked() {}

private:
    void postDelivery();
    void deliver();
    bool claimCancellationLocked();
    void runCancellation();
    std::uint64_t combine(std::uint64_t pending, std::uint64_t incoming) const;

    const DispatchQueueRef queue_;
    const Merge merge_;
    mutable std::mutex mutex_;
    std::shared_ptr<const DispatchWork> eventHandler_;
    DispatchWork cancelHandler_;
    unsigned suspendCount_ = 1;
    bool started_ = false;
    bool cancelled_ = false;
    bool deliveryQueued_ = false;  // a delivery is queued or running
    bool cancellationClaimed_ = false;
    bool hasPending_ = false;
    std::uint64_t pending_ = 0;
    std::atomic<std::uint64_t> data_{0};
};

}  // namespace pf
