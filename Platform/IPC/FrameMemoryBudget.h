#pragma once

#include <atomic>
#include <cstddef>

namespace pf {

// The memory that the frame decoders of a listener's connections may hold beyond a small
// allowance each: bytes of frames still arriving. A decoder reserves what it grows by and
// releases it when its buffer shrinks or goes. A reservation that would pass the limit is
// refused whole, so many peers each sending part of a large frame hold at most `limit` bytes
// between them.
// Thread rule: thread-safe (lock-free).
class FrameMemoryBudget {
public:
    explicit FrameMemoryBudget(std::size_t limit) : limit_(limit) {}
    FrameMemoryBudget(const FrameMemoryBudget&) = delete;
    FrameMemoryBudget& operator=(const FrameMemoryBudget&) = delete;

    // False, reserving nothing, when `bytes` more would pass the limit.
    bool reserve(std::size_t bytes) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ - used)
                return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace pf
