#pragma once

#include "Platform/Dispatch/DispatchTime.h"

#include <memory>

namespace pf {

// A counting semaphore: wait() takes one unit, blocking while none is available; signal()
// adds one and wakes a waiter. Uncontended calls cost one atomic operation. A semaphore is a
// handle: copies share one count.
//
// Thread rule: thread-safe.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0);

    void signal() const;
    // True when a unit was taken before the deadline.
    bool wait(DispatchTime deadline = kDispatchTimeForever) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
