#pragma once

#include "Platform/Dispatch/DispatchJob.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace pf {

// A first-in, first-out ring of jobs. It grows by doubling and keeps its storage, so a steady
// stream of jobs allocates nothing; storage left over from a much larger burst is given back
// after a long quiet stretch.
//
// Thread rule: not thread-safe; its owner guards it.
class DispatchJobQueue {
public:
    DispatchJobQueue() = default;

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    void push(DispatchJob job) {
        if (count_ == slots_.size()) {
            grow();
        }
        slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(job);
        peak_ = std::max(peak_, ++count_);
    }

    DispatchJob& front() { return slots_[head_]; }

    DispatchJob pop() {
        DispatchJob job = std::move(slots_[head_]);
        slots_[head_].work = nullptr;
        head_ = (head_ + 1) & (slots_.size() - 1);
        if (--count_ == 0) {
            head_ = 0;
            shrinkAfterBurst();
        }
        return job;
    }

private:
    static constexpr std::size_t kInitialSlots = 16;
    static constexpr std::size_t kRetainedSlots = 4096;
    static constexpr unsigned kQuietPeriodsBeforeShrinking = 1024;

    // Called when the ring has emptied. Storage four times larger than every busy period of a
    // long stretch needed came from an earlier burst and is given back; a busy stream keeps
    // its storage, since growing again would touch fresh pages every time.
    void shrinkAfterBurst() {
        if (slots_.size() <= kRetainedSlots || peak_ * 4 >= slots_.size()) {
            quietPeriods_ = 0;
            quietPeak_ = 0;
        } else {
            quietPeak_ = std::max(quietPeak_, peak_);
            if (++quietPeriods_ == kQuietPeriodsBeforeShrinking) {
                std::vector<DispatchJob>(std::max(kInitialSlots, std::bit_ceil(quietPeak_ * 2)))
                    .swap(slots_);
                quietPeriods_ = 0;
                quietPeak_ = 0;
            }
        }
        peak_ = 0;
    }

    void grow() {
        std::vector<DispatchJob> larger(slots_.empty() ? kInitialSlots : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) {
            larger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
        }
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<DispatchJob> slots_;  // the size is zero or a power of two
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t peak_ = 0;  // most jobs held since the ring was last empty
    std::size_t quietPeak_ = 0;
    unsigned quietPeriods_ = 0;
};

}  // namespace pf
