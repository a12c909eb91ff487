#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pf::detail {

// One CBOR data item header as read from the input. Strings and byte strings point into the
// input buffer; containers carry their declared count (or `indefinite`).
struct CborItem {
    enum class Type : std::uint8_t {
        UnsignedInt, NegativeInt, Bytes, Text, Array, Map, Tag, Float, Bool, Null, Undefined, Break
    };
    Type type = Type::Null;
    bool indefinite = false;
    std::uint64_t value = 0;  // integer (NegativeInt: -1 - value), count, or tag number
    double floatValue = 0;
    bool boolValue = false;
    const std::uint8_t* bytes = nullptr;  // Bytes / Text
    std::size_t length = 0;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes), length}; }
};

// A pull reader over a CBOR buffer: each next() reads one item header (a whole string or
// byte string, never its chunks). Never allocates; input it cannot read (truncated,
// reserved values, indefinite-length strings) stops it with failed() set.
// Not synchronised: one reader per decoding.
class CborReader {
public:
    explicit CborReader(std::span<const std::uint8_t> input) : input_(input) {}

    bool next(CborItem& item);

    std::size_t position() const { return position_; }
    void seek(std::size_t position) { position_ = position; }
    std::size_t remaining() const { return input_.size() - position_; }
    bool atEnd() const { return position_ == input_.size(); }
    bool failed() const { return failed_; }

private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace pf::detail
