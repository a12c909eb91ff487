/*
 * Appends one frame to a caller's buffer in a single pass. The constructor writes the header with
 * zero placeholders, addArgument archives each value behind a four-byte length, and finish patches
 * the frame length, descriptor count and argument count. For method "ping" with no arguments the
 * frame is 24 bytes and its length field holds 20.
 */
#include "Platform/IPC/FrameBuilder.h"

#include "Platform/Foundation/KeyedArchiver.h"

namespace pf {
namespace {

// Writes the low `bytes` bytes of value, least significant first.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
    std::uint8_t little[8];
    for (std::size_t i = 0; i < bytes; ++i) little[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out.insert(out.end(), little, little + bytes);
}

void patch(std::vector<std::uint8_t>& out, std::size_t offset, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

FrameBuilder::FrameBuilder(std::vector<std::uint8_t>& out, FrameKind kind, std::uint64_t callId,
                           std::string_view method, bool wantsReply)
    : out_(out), start_(out.size()) {
    out_.reserve(out_.size() + 128 + method.size());
    put(out_, 0, 4);  // length, filled in by finish()
    put(out_, static_cast<std::uint8_t>(kind), 1);
    put(out_, wantsReply ? Frame::kFlagWantsReply : 0, 1);
    put(out_, 0, 2);  // descriptor count
    put(out_, callId, 8);
    put(out_, method.size(), 2);
    out_.insert(out_.end(), method.begin(), method.end());
    argumentCountOffset_ = out_.size();
    put(out_, 0, 2);
}

bool FrameBuilder::addArgument(const Value& value, Ref<Error>* error) {
    const std::size_t lengthOffset = out_.size();
    put(out_, 0, 4);
    if (!KeyedArchiver::archive(value, out_, error)) {
        // Truncating back to the length slot drops any partial archive, so the argument count
        // stays in step with the bytes.
        out_.resize(lengthOffset);
        return false;
    }
    patch(out_, lengthOffset, out_.size() - lengthOffset - 4, 4);
    ++argumentCount_;
    return true;
}

std::size_t FrameBuilder::finish(std::size_t descriptorCount) {
    const std::size_t size = out_.size() - start_;
    patch(out_, start_, size - Frame::kLengthSize, 4);
    // Offset 6 lies past the length (4), kind (1) and flags (1).
    patch(out_, start_ + 6, descriptorCount, 2);
    patch(out_, argumentCountOffset_, argumentCount_, 2);
    return size;
}

}  // namespace pf
