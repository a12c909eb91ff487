#pragma once

#include "Platform/Dispatch/DispatchJobQueue.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <mutex>

namespace pf {

// A queue whose items start in submission order and run side by side as jobs of its target.
// A barrier item waits until the items before it have finished, runs alone, and holds back the
// items after it until it has finished.
//
// Thread rule: thread-safe (see DispatchQueue).
class ConcurrentDispatchQueue : public DispatchQueue {
public:
    ConcurrentDispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target);

    bool isConcurrent() const override { return true; }

protected:
    void enqueue(DispatchJob job) override;
    void perform(DispatchJob& job) override;
    bool tryAcquireInline(bool barrier) override;
    void releaseInline(bool barrier) override;
    bool isExclusive(bool barrier) const override { return barrier; }

private:
    bool canStartLocked(bool barrier) const;
    void startLocked(bool barrier);
    void finish(bool barrier);

    std::mutex mutex_;
    DispatchJobQueue waiting_;
    unsigned running_ = 0;
    bool barrierRunning_ = false;
    DispatchQueueRef keepAlive_;  // set while items wait or run
};

}  // namespace pf
