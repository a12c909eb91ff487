#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pf {

// A byte buffer to build one frame in, borrowed from the calling thread and handed back with
// its room when done, so building frames allocates nothing once a thread has built one of the
// size. A second borrower on the same thread while the first holds it gets a buffer of its
// own. Buffers that grew past 1 MiB are not kept.
// Thread rule: one borrower per object, on the thread that made it.
class ScratchFrameBuffer {
public:
    ScratchFrameBuffer() : bytes_(std::exchange(cache(), {})) { bytes_.clear(); }
    ~ScratchFrameBuffer() {
        if (bytes_.capacity() <= kKeptCapacity) cache() = std::move(bytes_);
    }
    ScratchFrameBuffer(const ScratchFrameBuffer&) = delete;
    ScratchFrameBuffer& operator=(const ScratchFrameBuffer&) = delete;

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    static constexpr std::size_t kKeptCapacity = 1u << 20;
    static std::vector<std::uint8_t>& cache() {
        thread_local std::vector<std::uint8_t> spare;
        return spare;
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace pf
