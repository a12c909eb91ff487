#pragma once

#include <sched.h>

#include <chrono>

namespace pf {

// Brief busy-waiting before sleeping: when the awaited change comes within microseconds (a
// reply, the next item), spinning saves a sleep and a wake-up that cost more than the wait.
// With a single usable CPU spinning only delays the thread that would make the change, so it
// is skipped there.

inline bool dispatchSpinningHelps() {
    static const bool helps = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
    }();
    return helps;
}

inline void dispatchCpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `done()` holds or `limit` has passed; returns the last value of `done()`. After
// a short pure spin it yields the CPU between looks, so a thread it waits for that shares this
// CPU gets to run.
template <typename Condition>
bool dispatchSpinUntil(Condition done, std::chrono::nanoseconds limit) {
    if (!dispatchSpinningHelps()) {
        return done();
    }
    constexpr unsigned kPureSpinRounds = 32;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (unsigned round = 1;; ++round) {
        if (done()) {
            return true;
        }
        if (round < kPureSpinRounds) {
            dispatchCpuRelax();
        } else {
            sched_yield();
            if (std::chrono::steady_clock::now() >= deadline) {
                return done();
            }
        }
    }
}

}  // namespace pf
