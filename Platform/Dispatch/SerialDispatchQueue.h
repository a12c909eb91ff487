#pragma once

#include "Platform/Dispatch/DispatchJobNode.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <atomic>
#include <cstddef>

namespace pf {

// A queue that runs one item at a time, in submission order, as one job of its target. While
// idle it holds no thread; while busy it runs bounded turns of items and between turns hands
// the thread back to its target if other work waits there, so one busy queue cannot starve
// the others.
//
// Submitting never waits for the thread that runs the items: items go onto a lock-free list
// that many threads append to and only the queue's current runner takes from, and a count of
// unfinished items decides who claims the queue (the submitter that finds it at zero asks the
// target for a turn; the runner that brings it back to zero gives the turn up).
//
// Thread rule: thread-safe (see DispatchQueue).
class SerialDispatchQueue : public DispatchQueue {
public:
    SerialDispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target);
    ~SerialDispatchQueue() override;

    bool isConcurrent() const override { return false; }

protected:
    static constexpr std::size_t kItemsPerTurn = 128;

    // `immortal`: the queue lives as long as the process, so a turn need not hold it alive
    // (and a runner that is not handed turns, like the main thread, may drain at any time).
    SerialDispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target,
                        bool immortal);

    void enqueue(DispatchJob job) override;
    void perform(DispatchJob& job) override;
    bool tryAcquireInline(bool barrier) override;
    void releaseInline(bool barrier) override;
    bool isExclusive(bool) const override { return true; }

    // Runs up to `limit` items on the calling thread; true when items remain, in which case
    // the queue stays claimed and the caller owes it another turn. Only the claimant (or, for
    // an immortal queue, its one draining thread) may call it.
    bool drain(std::size_t limit);
    // Asks for a turn: by default a job on the target queue.
    virtual void scheduleDrain();
    // Whether each item is settled before it runs rather than in batches after: a queue
    // whose items may drain it again from inside (the main queue, whose items may run the
    // run loop or a modal loop) must not count items already taken as still waiting.
    virtual bool settlesEachItemBeforeRunning() const { return false; }

private:
    using Node = DispatchJobNode;

    // The unfinished-item count is settled once per this many items run.
    static constexpr std::size_t kItemsPerSettlement = 32;

    void link(Node* node);
    // The oldest linked item, or nullptr when none is linked yet.
    Node* take();
    // Waits for an item that was counted but whose submitter has not linked it yet.
    Node* takeCounted();
    void claimForTurn();

    const bool immortal_;
    // Submitters' side: the newest node and the unfinished-item count (plus one while a thread
    // runs an item inline).
    alignas(64) std::atomic<Node*> newest_;
    std::atomic<std::size_t> unfinished_{0};
    // Runner's side.
    alignas(64) Node* oldest_;
    Node stub_;
    DispatchQueueRef keepAlive_;  // set while a turn holds the queue (never for immortal ones)
};

}  // namespace pf
