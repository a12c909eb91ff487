#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {

class Error;

// Writes values and objects as CBOR, straight from the objects into one byte buffer.
// Objects encode themselves by key (Object::encodeWithCoder) and are written as
// tag 27 [class name, {key: value, …}]; dates, URLs, UUIDs and sets use their registered
// CBOR tags (1, 32, 37, 258). Only objects whose class supports secure coding are written;
// nesting deeper than kMaxDepth (a reference cycle, say) fails the encoding; it is the
// depth KeyedUnarchiver reads by default, so whatever is written can be read back.
// Not synchronised: one archiver per encoding.
class KeyedArchiver {
public:
    static constexpr std::size_t kMaxDepth = detail::kMaxNestingDepth;

    // The encoded bytes of a value, or empty data with the error set.
    static Data archivedData(const Value& root, Ref<Error>* error = nullptr);
    // Appends the encoded value to `out`; on failure `out` is left as it was.
    static bool archive(const Value& root, std::vector<std::uint8_t>& out, Ref<Error>* error = nullptr);

    // Used by encodeWithCoder.
    void encodeObject(const Value& value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeInt64(std::int64_t value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeString(std::string_view value, std::string_view key);
    // Records a failure; the whole encoding then fails with this error.
    void failWithError(Ref<Error> error);

private:
    explicit KeyedArchiver(std::vector<std::uint8_t>& out) : out_(out) {}
    void writeValue(const Value& value);
    void writeObject(const Object& object);
    void writeHeader(std::uint8_t majorType, std::uint64_t argument);
    void writeByte(std::uint8_t byte) { out_.push_back(byte); }
    void writeText(std::string_view text);
    void writeDouble(double value);

    std::vector<std::uint8_t>& out_;
    std::size_t depth_ = 0;
    Ref<Error> error_;
};

}  // namespace pf
