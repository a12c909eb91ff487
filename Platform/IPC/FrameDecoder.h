#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/IPC/Frame.h"

namespace pf {

// Cuts a connection's byte stream into frames (see Frame) and checks each one completely:
// kind, flags, counts, lengths, the method name and that nothing trails the last argument.
// A length above the cap is refused as soon as the four length bytes are in, so a hostile
// peer cannot make the decoder buffer more than one frame's worth. The buffer grows with the
// bytes that have arrived (doubling), never with the length a frame announces: a peer that
// announces a large frame and sends little costs little. Once malformed the decoder stays
// malformed: the connection is to be dropped.
// Thread rule: not synchronised; used by the one thread that reads the connection.
class FrameDecoder {
public:
    enum class Status { Frame, NeedMore, Malformed };

    explicit FrameDecoder(std::size_t maxFrameSize = Frame::kDefaultMaxSize);

    // Room for at least `minimum` more bytes; receive into it and then commit() the count.
    std::span<std::uint8_t> writableSpace(std::size_t minimum = 64 * 1024);
    void commit(std::size_t count);
    // Copies bytes in (writableSpace + commit).
    void append(std::span<const std::uint8_t> bytes);

    // The next complete frame. Its spans stay valid until the next call of any member.
    Status next(Frame& frame, Ref<Error>* error = nullptr);
    std::size_t bufferedBytes() const { return end_ - begin_; }
    // The bytes the buffer holds room for.
    std::size_t capacity() const { return capacity_; }

private:
    Status malformed(Ref<Error>* error, const char* reason);
    Status parse(std::span<const std::uint8_t> body, Frame& frame, Ref<Error>* error);

    std::size_t maxFrameSize_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // first byte not yet handed out as a frame
    std::size_t end_ = 0;    // one past the last received byte
    bool malformed_ = false;
};

}  // namespace pf
