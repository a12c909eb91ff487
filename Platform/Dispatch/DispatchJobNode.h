#pragma once

#include "Platform/Dispatch/DispatchJob.h"

#include <atomic>

namespace pf {

// A job in a linked list that many threads append to (a serial queue's items). Nodes are
// recycled through per-thread caches that trade full batches with a shared depot: a stream of
// jobs made on one thread and run on another then costs one lock per batch instead of the
// allocator's cross-thread path on every job.
//
// Thread rule: make and recycle from any thread; a node belongs to one list at a time.
struct alignas(64) DispatchJobNode {
    std::atomic<DispatchJobNode*> next{nullptr};
    DispatchJob job;

    static DispatchJobNode* make(DispatchJob job);
    // Destroys the job's work (its captured state dies now) and keeps the node for reuse.
    static void recycle(DispatchJobNode* node);
};

}  // namespace pf
