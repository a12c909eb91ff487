#pragma once

#include "Platform/Dispatch/DispatchJobQueue.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <cstddef>
#include <mutex>

namespace pf {

// A queue that runs one item at a time, in submission order, as one job of its target. While
// idle it holds no thread; while busy it runs a bounded turn of items and then hands the thread
// back to its target, so one busy queue cannot starve the others.
//
// Thread rule: thread-safe (see DispatchQueue).
class SerialDispatchQueue : public DispatchQueue {
public:
    SerialDispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target);

    bool isConcurrent() const override { return false; }

protected:
    static constexpr std::size_t kItemsPerTurn = 128;

    void enqueue(DispatchJob job) override;
    void perform(DispatchJob& job) override;
    bool tryAcquireInline(bool barrier) override;
    void releaseInline(bool barrier) override;
    bool isExclusive(bool) const override { return true; }

    // Runs up to `limit` items on the calling thread; true when items remain, in which case
    // the queue stays claimed and the caller owes it another turn.
    bool drain(std::size_t limit);
    // Asks for a turn: by default a job on the target queue.
    virtual void scheduleDrain();

private:
    static constexpr std::size_t kItemsPerLock = 16;

    std::mutex mutex_;
    DispatchJobQueue items_;
    bool claimed_ = false;        // a turn is scheduled or running, or a thread runs an item inline
    DispatchQueueRef keepAlive_;  // set while claimed by a turn
};

}  // namespace pf
