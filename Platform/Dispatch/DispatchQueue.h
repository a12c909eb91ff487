#pragma once

#include "Platform/Dispatch/DispatchJob.h"
#include "Platform/Dispatch/DispatchQoS.h"
#include "Platform/Dispatch/DispatchTime.h"

#include <functional>
#include <memory>
#include <string>

namespace pf {

class DispatchQueue;
using DispatchQueueRef = std::shared_ptr<DispatchQueue>;
using DispatchWork = std::function<void()>;

// A queue of work items. Serial queues run one item at a time in submission order; concurrent
// queues start items in order and run them side by side, except barrier items, which run alone.
// Every queue runs its items as items of its target queue, so a queue targeting a serial queue
// is serialised with it; chains end at a global queue (the thread pool) or the main queue
// (the main thread's run loop).
//
// `sync` runs the work on the calling thread when the queue (and its targets) are free, and
// otherwise waits until the queue has run it. Syncing onto a serial queue the calling thread is
// already running, directly or through targets, is a deadlock and stops the program.
//
// Thread rule: thread-safe; every member may be called from any thread. A queue stays alive
// while it has work, even when its creator drops it.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    // A queue with the given target; without one it targets the global queue of its class.
    static DispatchQueueRef makeSerial(std::string label,
                                       DispatchQoS qos = DispatchQoS::unspecified,
                                       DispatchQueueRef target = nullptr);
    static DispatchQueueRef makeConcurrent(std::string label,
                                           DispatchQoS qos = DispatchQoS::unspecified,
                                           DispatchQueueRef target = nullptr);
    // The serial queue of the main thread, run by pf::RunLoop or a foreign main loop.
    static const DispatchQueueRef& main();
    // The concurrent queue of a class on the shared thread pool; unspecified means default.
    static const DispatchQueueRef& global(DispatchQoS qos = DispatchQoS::default_);
    // The innermost queue whose work the calling thread runs; the main queue on the main
    // thread outside any queue; otherwise none.
    static const DispatchQueue* current();

    virtual ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    DispatchQoS qos() const { return qos_; }
    const DispatchQueueRef& target() const { return target_; }
    virtual bool isConcurrent() const = 0;

    void async(DispatchWork work);
    void sync(const DispatchWork& work);
    // Runs the work on the calling thread, as an item of this queue, when the queue and its
    // targets are free right now, and returns true; otherwise returns false at once without
    // running it. A serial queue is free only when nothing of it is queued or running, so
    // `if (!q->trySync(w)) q->async(w);` keeps submission order while sparing an idle queue
    // the hand-off to another thread. False on a queue the calling thread already runs.
    bool trySync(const DispatchWork& work);
    void asyncAfter(DispatchTime deadline, DispatchWork work);
    // On a concurrent queue the item waits for the items before it and runs alone; on a serial
    // or global queue it is an ordinary item.
    void barrierAsync(DispatchWork work);
    void barrierSync(const DispatchWork& work);

    // True while the calling thread runs this queue's work, directly or as work of a queue
    // that targets it; for the main queue, true on the main thread.
    bool isCurrent() const;
    void assertCurrent() const;
    void assertNotCurrent() const;

protected:
    DispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target);

    // Marks the calling thread as running this queue's work for the frame's lifetime.
    class Frame {
    public:
        explicit Frame(const DispatchQueue* queue);
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

        const DispatchQueue* queue() const { return queue_; }
        const Frame* outer() const { return outer_; }

    private:
        const DispatchQueue* queue_;
        const Frame* outer_;
    };

    // Takes a job: plain work of this queue (no owner) or a job of a queue targeting this one.
    virtual void enqueue(DispatchJob job) = 0;
    // Runs a job whose owner is this queue.
    virtual void perform(DispatchJob& job) = 0;
    // Claims the queue for running one item on the calling thread; false when it is not free.
    virtual bool tryAcquireInline(bool barrier) = 0;
    virtual void releaseInline(bool barrier) = 0;
    // Whether running an item (or a barrier item) keeps every other item of the queue out.
    virtual bool isExclusive(bool barrier) const = 0;
    virtual bool isBoundToCallingThread() const { return false; }
    // Whether other work waits for the threads this queue runs on: a queue holding one of
    // them for a long stream of items hands it back only then. A hint; by default yes.
    virtual bool hasOtherWorkWaiting() const { return true; }

    static void enqueueOn(DispatchQueue& queue, DispatchJob job) { queue.enqueue(std::move(job)); }
    static bool otherWorkWaitsOn(const DispatchQueue& queue) { return queue.hasOtherWorkWaiting(); }

private:
    friend struct DispatchJob;

    void runSync(const DispatchWork& work, bool barrier);
    void runSyncOnQueue(const DispatchWork& work, bool barrier);
    bool acquireChainInline(bool barrier);
    void releaseChainInline(bool barrier);
    bool targetChainHoldsCurrentExclusive() const;
    [[noreturn]] void reportDeadlock() const;

    const std::string label_;
    const DispatchQoS qos_;
    const DispatchQueueRef target_;

    static thread_local const Frame* innermostFrame_;
};

}  // namespace pf
