#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pf {

// What a frame carries.
enum class FrameKind : std::uint8_t {
    Call = 1,     // a method call; the reply flag says whether an answer is expected
    Reply = 2,    // the answer to a call: its reply arguments
    Failure = 3,  // a call that was not delivered or not answered: one argument, an archived error
    Ack = 4,      // every one-way call up to the call ID has been judged (delivered or failed)
    Refused = 5,  // the listener turned the connection down; the socket closes next
};

// One message on a connection's stream, as the frame decoder hands it over. The wire form,
// all integers little-endian:
//
//   u32 length                      of everything after it; at most the connection's cap
//   u8  kind                        FrameKind
//   u8  flags                       bit 0: the call expects a reply; no other bit is used
//   u16 descriptorCount             file descriptors passed with the frame (SCM_RIGHTS)
//   u64 callId                      the call this frame is or answers (0 for Refused)
//   u16 methodLength, method bytes  calls only: printable ASCII, at most kMaxMethodLength
//   u16 argumentCount               at most kMaxArguments
//   argumentCount × (u32 length, bytes)   each argument a keyed archive of its own
//
// The frame must end exactly after its last argument. Descriptors travel as ancillary data
// of the bytes of the frame they belong to, so they arrive no later than its header.
// Each argument is its own archive so that the receiver decodes it against the classes its
// interface allows at that position. Spans point into the decoder's buffer and stay valid
// until the decoder is asked for the next frame.
struct Frame {
    static constexpr std::size_t kLengthSize = 4;
    static constexpr std::size_t kMinimumBodySize = 1 + 1 + 2 + 8 + 2 + 2;
    static constexpr std::size_t kMaxArguments = 64;
    static constexpr std::size_t kMaxDescriptors = 16;
    static constexpr std::size_t kMaxMethodLength = 1024;
    static constexpr std::size_t kDefaultMaxSize = 16u << 20;
    static constexpr std::uint8_t kFlagWantsReply = 1;

    FrameKind kind = FrameKind::Call;
    bool wantsReply = false;
    std::uint16_t descriptorCount = 0;
    std::uint64_t callId = 0;
    std::string_view method;
    std::vector<std::span<const std::uint8_t>> arguments;
};

}  // namespace pf
