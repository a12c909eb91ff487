#pragma once

// Test support: makes the n-th C++ allocation of the calling thread fail with
// std::bad_alloc, to show that a decoder turns running out of memory at any point into an
// error instead of letting the exception escape. The replacement allocation functions are
// defined by the one test file of an executable that defines QX_DEFINE_FAILING_ALLOCATIONS
// before including this header; the others only include it. Tests only.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace pf::testing {

// Allocations this thread may still make before one fails; negative: none fails.
inline thread_local long allocationsBeforeFailure = -1;

// Runs `work` with the allocation numbered `n` (from 0) failing; true when the failure
// was reached, false when `work` made fewer allocations (so larger n need not be tried).
template <class Work>
bool runFailingAllocation(long n, Work&& work) {
    allocationsBeforeFailure = n;
    work();
    const bool reached = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    return reached;
}

// Runs `work` once with each of its allocations failing in turn, then once with none
// failing, and returns how many runs let an exception escape.
template <class Work>
long escapedExceptions(Work&& work) {
    long escaped = 0;
    for (long n = 0;; ++n) {
        const bool reached = runFailingAllocation(n, [&] {
            try {
                work();
            } catch (...) {
                ++escaped;
            }
        });
        if (!reached) return escaped;
    }
}

inline void* allocateOrFail(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

}  // namespace pf::testing

#ifdef QX_DEFINE_FAILING_ALLOCATIONS
// Kept out of line: inlined, GCC takes the free() of what operator new returned for a
// mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) { return pf::testing::allocateOrFail(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return pf::testing::allocateOrFail(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#endif
