#pragma once

#include <chrono>

namespace pf {

// Deadlines of the dispatch layer are points on the monotonic clock, so changing the wall
// clock never fires or delays a timer.
using DispatchClock = std::chrono::steady_clock;
using DispatchTime = DispatchClock::time_point;
using DispatchDuration = DispatchClock::duration;

inline constexpr DispatchTime kDispatchTimeForever = DispatchTime::max();

inline DispatchTime dispatchTimeNow() {
    return DispatchClock::now();
}

// The moment `delay` from now; saturates at forever instead of overflowing.
inline DispatchTime dispatchTimeAfter(DispatchDuration delay) {
    const DispatchTime now = dispatchTimeNow();
    if (delay >= kDispatchTimeForever - now) {
        return kDispatchTimeForever;
    }
    return now + delay;
}

}  // namespace pf
