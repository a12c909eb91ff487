#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

namespace pf {

class ThreadPool;

// The concurrent queue of one QoS class on a thread pool: the end of most target chains.
// Barrier items are ordinary items here, and `sync` always runs on the calling thread.
//
// Thread rule: thread-safe (see DispatchQueue).
class GlobalDispatchQueue : public DispatchQueue {
public:
    GlobalDispatchQueue(DispatchQoS qos, ThreadPool& pool);

    bool isConcurrent() const override { return true; }

protected:
    void enqueue(DispatchJob job) override;
    void perform(DispatchJob& job) override;
    bool tryAcquireInline(bool) override { return true; }
    void releaseInline(bool) override {}
    bool isExclusive(bool) const override { return false; }
    bool hasOtherWorkWaiting() const override;

private:
    ThreadPool& pool_;
    const int rank_;
};

}  // namespace pf
