#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/IPC/Frame.h"
#include "Platform/IPC/FrameMemoryBudget.h"

namespace pf {

// Cuts a connection's byte stream into frames (see Frame) and checks each one completely:
// kind, flags, counts, lengths, the method name and that nothing trails the last argument.
// A length above the cap is refused as soon as the four length bytes are in, so a hostile
// peer cannot make the decoder buffer more than one frame's worth. The buffer grows with the
// bytes that have arrived (doubling), never with the length a frame announces: a peer that
// announces a large frame and sends little costs little. Once malformed the decoder stays
// malformed: the connection is to be dropped.
//
// With a budget (a listener's, shared by its connections) the buffer holds kUnbudgetedBytes
// freely; room beyond that is reserved from the budget before the buffer grows and given
// back as soon as the buffer is empty again. Growth stops at the end of the frame being
// received once its length is known, so a frame costs about its own size.
// Thread rule: not synchronised; used by the one thread that reads the connection.
class FrameDecoder {
public:
    enum class Status { Frame, NeedMore, Malformed };

    // What a decoder holds without asking its budget: room for ordinary calls and replies.
    static constexpr std::size_t kUnbudgetedBytes = 64 * 1024;

    explicit FrameDecoder(std::size_t maxFrameSize = Frame::kDefaultMaxSize,
                          std::shared_ptr<FrameMemoryBudget> budget = nullptr);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Room for at least `minimum` more bytes; receive into it and then commit() the count.
    // Empty when the room would pass the budget (the frame cannot be received).
    std::span<std::uint8_t> writableSpace(std::size_t minimum = kUnbudgetedBytes);
    void commit(std::size_t count);
    // Copies bytes in (writableSpace + commit).
    void append(std::span<const std::uint8_t> bytes);

    // The next complete frame. Its spans stay valid until the next call of any member.
    Status next(Frame& frame, Ref<Error>* error = nullptr);
    std::size_t bufferedBytes() const { return end_ - begin_; }
    // The bytes the buffer holds room for.
    std::size_t capacity() const { return capacity_; }
    // The bytes reserved from the budget.
    std::size_t reservedBytes() const { return reserved_; }

private:
    Status malformed(Ref<Error>* error, const char* reason);
    Status parse(std::span<const std::uint8_t> body, Frame& frame, Ref<Error>* error);
    // Reserves what a buffer of `capacity` bytes costs; false when the budget refuses.
    bool reserveFor(std::size_t capacity);
    void releaseReservation();

    std::size_t maxFrameSize_;
    const std::shared_ptr<FrameMemoryBudget> budget_;
    std::size_t reserved_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // first byte not yet handed out as a frame
    std::size_t end_ = 0;    // one past the last received byte
    bool malformed_ = false;
};

}  // namespace pf
