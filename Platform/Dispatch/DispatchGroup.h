#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <memory>

namespace pf {

// Counts outstanding work: enter() before it starts, leave() when it ends. notify() posts work
// to a queue once the count is zero (at once when it already is); wait() blocks until then.
// A group is a handle: copies share one count, so work may capture a copy and outlive the
// creator's.
//
// Thread rule: thread-safe. More leave() than enter() calls stops the program.
class DispatchGroup {
public:
    DispatchGroup();

    void enter() const;
    void leave() const;
    // Runs `work` on `queue` as a member of the group.
    void async(const DispatchQueueRef& queue, DispatchWork work) const;
    void notify(const DispatchQueueRef& queue, DispatchWork work) const;
    // True when the count reached zero before the deadline.
    bool wait(DispatchTime deadline = kDispatchTimeForever) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
