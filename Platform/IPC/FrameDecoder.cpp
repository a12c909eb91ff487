/*
 * Buffers a connection's incoming bytes and cuts them into frames. Callers get room from
 * writableSpace and report received bytes with commit, or use append, then call next until it
 * answers NeedMore. next checks the length prefix against the cap, and parse validates the whole
 * body before the frame is consumed. The buffer grows by doubling, capped at the end of the frame
 * under way; memory above kUnbudgetedBytes is reserved from a shared budget and returned once the
 * buffer empties. A malformed frame breaks the stream for good.
 */
#include "Platform/IPC/FrameDecoder.h"

#include <algorithm>
#include <cstring>

#include "Platform/IPC/IPCError.h"

namespace pf {
namespace {

// Without a budget, an emptied buffer larger than this (1 MiB) is freed rather than kept.
constexpr std::size_t kShrinkAbove = 1u << 20;

std::uint64_t read(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// A bounds-checked reader over one frame body.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;

    // offset never passes the span's size, so the subtraction cannot wrap. A short read leaves
    // value and offset untouched.
    bool take(std::size_t count, std::uint64_t& value) {
        if (bytes.size() - offset < count) return false;
        value = read(bytes.data() + offset, count);
        offset += count;
        return true;
    }
    bool span(std::size_t count, std::span<const std::uint8_t>& out) {
        if (bytes.size() - offset < count) return false;
        out = bytes.subspan(offset, count);
        offset += count;
        return true;
    }
};

}  // namespace

// The length prefix is 32 bits, so a larger cap could never be reached.
FrameDecoder::FrameDecoder(std::size_t maxFrameSize, std::shared_ptr<FrameMemoryBudget> budget)
    : maxFrameSize_(std::min<std::size_t>(maxFrameSize, 0xffffffffu)), budget_(std::move(budget)) {}

FrameDecoder::~FrameDecoder() {
    releaseReservation();
}

// Only bytes above kUnbudgetedBytes count, and reserved_ only grows. A capacity of
// kUnbudgetedBytes + 300 after a reservation of 100 asks the budget for 200 more; a smaller
// capacity asks for nothing.
bool FrameDecoder::reserveFor(std::size_t capacity) {
    if (!budget_)
        return true;
    const std::size_t cost = capacity > kUnbudgetedBytes ? capacity - kUnbudgetedBytes : 0;
    if (cost <= reserved_)
        return true;
    if (!budget_->reserve(cost - reserved_))
        return false;
    reserved_ = cost;
    return true;
}

void FrameDecoder::releaseReservation() {
    if (budget_ && reserved_ > 0)
        budget_->release(reserved_);
    reserved_ = 0;
}

// Returns room for at least `minimum` bytes after the data, or an empty span when the budget
// refuses growth. Moving or replacing the buffer invalidates the spans of any frame handed out
// earlier.
std::span<std::uint8_t> FrameDecoder::writableSpace(std::size_t minimum) {
    if (begin_ == end_) {
        begin_ = end_ = 0;
        // A budgeted buffer gives its reserved room back as soon as it is empty.
        if (capacity_ > (budget_ ? kUnbudgetedBytes : kShrinkAbove)) {
            buffer_.reset();
            capacity_ = 0;
            releaseReservation();
        }
    }
    // Compacting first avoids growth when consumed bytes at the front already make room.
    if (capacity_ - end_ < minimum && begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < minimum) {
        // Doubling keeps the copies linear in the bytes received; the frame under way needs
        // no more than its own end.
        std::size_t grown = std::max(end_ + minimum, capacity_ * 2);
        // Once the length prefix is in, growth stops at the frame's end. A full 64-byte buffer
        // whose frame declares 100 bytes grows to 104, not 128.
        if (end_ - begin_ >= Frame::kLengthSize) {
            const std::size_t length = std::min<std::size_t>(
                read(buffer_.get() + begin_, Frame::kLengthSize), maxFrameSize_);
            grown = std::max(end_ + minimum, std::min(grown, begin_ + Frame::kLengthSize + length));
        }
        if (!reserveFor(grown))
            return {};
        auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
        if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ = grown;
    }
    return {buffer_.get() + end_, capacity_ - end_};
}

void FrameDecoder::commit(std::size_t count) {
    // Clamped so that a count larger than the room handed out cannot move end_ past the buffer.
    end_ = std::min(end_ + count, capacity_);
}

void FrameDecoder::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const auto space = writableSpace(bytes.size());
    std::memcpy(space.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

// Sets the sticky flag, so every later call to next fails without looking at the bytes.
FrameDecoder::Status FrameDecoder::malformed(Ref<Error>* error, const char* reason) {
    malformed_ = true;
    if (error) *error = ipcError(IPCErrorCode::ProtocolViolation, std::string("Malformed frame: ") + reason + ".");
    return Status::Malformed;
}

FrameDecoder::Status FrameDecoder::next(Frame& frame, Ref<Error>* error) {
    if (malformed_) return malformed(error, "the stream is already broken");
    const std::size_t available = end_ - begin_;
    if (available < Frame::kLengthSize) return Status::NeedMore;
    const std::size_t length = read(buffer_.get() + begin_, Frame::kLengthSize);
    // The cap includes the prefix. With the default 16 MiB cap, the largest body is 16 MiB minus
    // 4; a cap below 4 refuses every length.
    if (length > maxFrameSize_ - std::min(maxFrameSize_, Frame::kLengthSize)) {
        return malformed(error, "longer than the size cap");
    }
    if (length < Frame::kMinimumBodySize) return malformed(error, "shorter than a header");
    if (available - Frame::kLengthSize < length) return Status::NeedMore;
    const std::span<const std::uint8_t> body(buffer_.get() + begin_ + Frame::kLengthSize, length);
    const Status status = parse(body, frame, error);
    // Only a good frame is consumed. NeedMore returns before parsing, and a malformed frame stays
    // in place.
    if (status == Status::Frame) begin_ += Frame::kLengthSize + length;
    return status;
}

FrameDecoder::Status FrameDecoder::parse(std::span<const std::uint8_t> body, Frame& frame, Ref<Error>* error) {
    Cursor cursor{body};
    std::uint64_t kind = 0, flags = 0, descriptors = 0, callId = 0, methodLength = 0, argumentCount = 0;
    // These reads cannot fail: next already required kMinimumBodySize (16) bytes, and these header
    // fields take 14.
    cursor.take(1, kind);
    cursor.take(1, flags);
    cursor.take(2, descriptors);
    cursor.take(8, callId);
    cursor.take(2, methodLength);
    if (kind < static_cast<std::uint8_t>(FrameKind::Call) || kind > static_cast<std::uint8_t>(FrameKind::Refused)) {
        return malformed(error, "unknown kind");
    }
    if ((flags & ~std::uint64_t{Frame::kFlagWantsReply}) != 0) return malformed(error, "unknown flags");
    if (descriptors > Frame::kMaxDescriptors) return malformed(error, "too many descriptors");
    if (methodLength > Frame::kMaxMethodLength) return malformed(error, "method name too long");
    std::span<const std::uint8_t> method;
    if (!cursor.span(methodLength, method)) return malformed(error, "truncated method name");
    // Only bytes 0x21 to 0x7e are allowed, so spaces and control characters are refused.
    if (!std::all_of(method.begin(), method.end(), [](std::uint8_t c) { return c > 0x20 && c < 0x7f; })) {
        return malformed(error, "method name is not printable ASCII");
    }
    if (!cursor.take(2, argumentCount)) return malformed(error, "truncated argument count");
    if (argumentCount > Frame::kMaxArguments) return malformed(error, "too many arguments");

    frame.kind = static_cast<FrameKind>(kind);
    frame.wantsReply = (flags & Frame::kFlagWantsReply) != 0;
    frame.descriptorCount = static_cast<std::uint16_t>(descriptors);
    frame.callId = callId;
    frame.method = {reinterpret_cast<const char*>(method.data()), method.size()};
    frame.arguments.clear();
    for (std::uint64_t i = 0; i < argumentCount; ++i) {
        std::uint64_t length = 0;
        std::span<const std::uint8_t> argument;
        // Each argument length is checked against what is left of the body, so an overlong length
        // is refused rather than read past.
        if (!cursor.take(4, length) || !cursor.span(length, argument)) return malformed(error, "truncated argument");
        frame.arguments.push_back(argument);
    }
    if (cursor.offset != body.size()) return malformed(error, "bytes after the last argument");

    const bool isCall = frame.kind == FrameKind::Call;
    // Calls need a method name and every other kind must have none; the one equality test catches
    // both mistakes.
    if (isCall == frame.method.empty()) return malformed(error, "a method name belongs to calls only");
    if (frame.wantsReply && !isCall) return malformed(error, "only calls expect replies");
    switch (frame.kind) {
        case FrameKind::Call:
        case FrameKind::Reply:
            if (frame.callId == 0) return malformed(error, "call ID 0");
            break;
        case FrameKind::Failure:
            if (frame.callId == 0 || frame.arguments.size() != 1) return malformed(error, "a failure carries one error");
            break;
        case FrameKind::Ack:
            if (!frame.arguments.empty() || frame.descriptorCount != 0) return malformed(error, "an ack carries nothing");
            break;
        case FrameKind::Refused:
            if (frame.arguments.size() > 1 || frame.descriptorCount != 0) return malformed(error, "a refusal carries at most an error");
            break;
    }
    // The switch already refused descriptors on Ack and Refused, so only a Failure with
    // descriptors reaches this check.
    if (frame.kind != FrameKind::Call && frame.kind != FrameKind::Reply && frame.descriptorCount != 0) {
        return malformed(error, "descriptors belong to calls and replies");
    }
    return Status::Frame;
}

}  // namespace pf
