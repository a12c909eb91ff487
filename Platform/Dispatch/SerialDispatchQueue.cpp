#include "Platform/Dispatch/SerialDispatchQueue.h"

#include "Platform/Dispatch/DispatchSpin.h"

#include <sched.h>

#include <chrono>

namespace pf {

SerialDispatchQueue::SerialDispatchQueue(std::string label, DispatchQoS qos,
                                         DispatchQueueRef target)
    : SerialDispatchQueue(std::move(label), qos, std::move(target), false) {}

SerialDispatchQueue::SerialDispatchQueue(std::string label, DispatchQoS qos,
                                         DispatchQueueRef target, bool immortal)
    : DispatchQueue(std::move(label), qos, std::move(target)),
      immortal_(immortal),
      newest_(&stub_),
      oldest_(&stub_) {}

SerialDispatchQueue::~SerialDispatchQueue() {
    // Only reachable when unclaimed, when every item has run; nothing should be left.
    while (Node* node = take()) {
        Node::recycle(node);
    }
}

void SerialDispatchQueue::enqueue(DispatchJob job) {
    Node* node = Node::make(std::move(job));
    // Counted before linked, so the count never falls below the items the runner can see.
    const bool claims = unfinished_.fetch_add(1, std::memory_order_acq_rel) == 0;
    link(node);
    if (claims) {
        claimForTurn();
    }
}

void SerialDispatchQueue::claimForTurn() {
    if (!immortal_) {
        keepAlive_ = shared_from_this();
    }
    scheduleDrain();
}

void SerialDispatchQueue::perform(DispatchJob&) {
    while (drain(kItemsPerTurn)) {
        if (otherWorkWaitsOn(*target())) {
            scheduleDrain();
            return;
        }
    }
}

void SerialDispatchQueue::scheduleDrain() {
    enqueueOn(*target(), DispatchJob{{}, this});
}

bool SerialDispatchQueue::drain(std::size_t limit) {
    if (unfinished_.load(std::memory_order_acquire) == 0) {
        return false;  // a drain without a claim (the main thread may look at any time)
    }
    Frame frame(this);
    if (settlesEachItemBeforeRunning()) {
        // A nested drain (an item running the run loop) sees only what still waits, takes
        // nothing twice and never waits for an item an outer drain already took.
        for (std::size_t ran = 0; ran < limit; ++ran) {
            Node* node = take();
            if (node == nullptr) {
                break;  // none waits, or its submitter is still linking it: the caller comes back
            }
            unfinished_.fetch_sub(1, std::memory_order_acq_rel);
            node->job.run();
            Node::recycle(node);
        }
        return unfinished_.load(std::memory_order_acquire) != 0;
    }
    DispatchQueueRef releasedSelf;  // the queue may die with it: nothing touches `this` after
    std::size_t ran = 0;
    while (ran < limit) {
        std::size_t settled = 0;
        while (settled < kItemsPerSettlement && ran < limit) {
            Node* node = settled == 0 ? takeCounted() : take();
            if (node == nullptr) {
                break;
            }
            node->job.run();
            Node::recycle(node);  // captured state dies now, not with a later item
            ++settled;
            ++ran;
        }
        releasedSelf = std::move(keepAlive_);
        if (unfinished_.fetch_sub(settled, std::memory_order_acq_rel) == settled) {
            return false;
        }
        keepAlive_ = std::move(releasedSelf);
    }
    return true;
}

void SerialDispatchQueue::link(Node* node) {
    node->next.store(nullptr, std::memory_order_relaxed);
    Node* previous = newest_.exchange(node, std::memory_order_acq_rel);
    previous->next.store(node, std::memory_order_release);
}

// The list always keeps one node: `oldest_` is the oldest item not yet taken, or the stub. The
// stub is linked again whenever the last real node would otherwise have to be handed out while
// submitters may still be appending after it.
SerialDispatchQueue::Node* SerialDispatchQueue::take() {
    Node* oldest = oldest_;
    Node* next = oldest->next.load(std::memory_order_acquire);
    if (oldest == &stub_) {
        if (next == nullptr) {
            return nullptr;
        }
        oldest_ = next;
        oldest = next;
        next = next->next.load(std::memory_order_acquire);
    }
    if (next != nullptr) {
        oldest_ = next;
        __builtin_prefetch(next);  // the next look reads it; the item returned runs meanwhile
        return oldest;
    }
    if (oldest != newest_.load(std::memory_order_acquire)) {
        return nullptr;  // a submitter is appending after `oldest`
    }
    link(&stub_);
    next = oldest->next.load(std::memory_order_acquire);
    if (next != nullptr) {
        oldest_ = next;
        return oldest;
    }
    return nullptr;
}

// Called with at least one counted item left: it is linked within a few instructions of being
// counted, unless its submitter lost the CPU in between.
SerialDispatchQueue::Node* SerialDispatchQueue::takeCounted() {
    Node* node = nullptr;
    const auto linked = [&] { return (node = take()) != nullptr; };
    while (!dispatchSpinUntil(linked, std::chrono::microseconds(50))) {
        sched_yield();
    }
    return node;
}

bool SerialDispatchQueue::tryAcquireInline(bool) {
    std::size_t expected = 0;
    return unfinished_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void SerialDispatchQueue::releaseInline(bool) {
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) > 1) {
        claimForTurn();  // items arrived meanwhile; their submitters left the turn to us
    }
}

}  // namespace pf
