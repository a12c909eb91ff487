/*
 * Encodes a Value tree as CBOR bytes. archive appends to a caller's buffer and truncates it back
 * on any error or exception; archivedData wraps archive to return Data. writeValue writes scalars
 * directly and recurses into sets, arrays, dictionaries and objects, counting depth. An object is
 * written as a tag, then a two-item array of its class name and an indefinite map; the map's
 * entries come from encodeWithCoder calling the encode methods. The first error is kept in error_
 * and stops further writing.
 */
#include "Platform/Foundation/KeyedArchiver.h"

#include <bit>
#include <exception>
#include <new>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

// CBOR major types and simple values.
constexpr std::uint8_t kUnsigned = 0, kNegative = 1, kBytes = 2, kText = 3, kArray = 4, kMap = 5, kTag = 6;
constexpr std::uint8_t kFalse = 0xf4, kTrue = 0xf5, kNull = 0xf6, kUndefined = 0xf7, kFloat64 = 0xfb;
constexpr std::uint8_t kIndefiniteMap = 0xbf, kBreak = 0xff;

Ref<Error> encodingError(std::int64_t code, std::string reason) {
    return Error::make(std::string(KeyedUnarchiver::kErrorDomain), code, std::move(reason));
}

}  // namespace

Data KeyedArchiver::archivedData(const Value& root, Ref<Error>* error) {
    std::vector<std::uint8_t> bytes;
    if (!archive(root, bytes, error)) return Data();
    // If building the Data throws bad_alloc, the failure is reported as a limit error instead of
    // escaping.
    try {
        return Data(std::move(bytes));
    } catch (const std::bad_alloc&) {
        if (error) *error = encodingError(KeyedUnarchiver::kLimitExceeded, "Encoding the value ran out of memory.");
        return Data();
    }
}

bool KeyedArchiver::archive(const Value& root, std::vector<std::uint8_t>& out, Ref<Error>* error) {
    // The starting size lets a failure remove exactly the bytes this call appended, leaving
    // earlier content in out intact.
    const std::size_t start = out.size();
    // Nothing thrown below (running out of memory, an object's encodeWithCoder) leaves here.
    try {
        KeyedArchiver archiver(out);
        archiver.writeValue(root);
        // error_ is set through failWithError when a value or object cannot be encoded; partial
        // output is then cut off.
        if (!archiver.error_) return true;
        out.resize(start);
        if (error) *error = archiver.error_;
        return false;
    } catch (const std::bad_alloc&) {
        out.resize(start);
        if (error) *error = encodingError(KeyedUnarchiver::kLimitExceeded, "Encoding the value ran out of memory.");
    } catch (const std::exception& exception) {
        out.resize(start);
        if (error)
            *error = encodingError(KeyedUnarchiver::kNotCodable, std::string("Encoding the value failed: ") + exception.what());
    } catch (...) {
        out.resize(start);
        if (error) *error = encodingError(KeyedUnarchiver::kNotCodable, "Encoding the value failed.");
    }
    return false;
}

// The shortest header for a major type and its argument (RFC 8949, section 3).
void KeyedArchiver::writeHeader(std::uint8_t majorType, std::uint64_t argument) {
    // The major type takes the top three bits. Example: writeHeader(kText, 500) finds 500 > 0xff
    // and ≤ 0xffff, so the width is 2, giving the bytes initial|25, 0x01, 0xF4.
    const std::uint8_t initial = static_cast<std::uint8_t>(majorType << 5);
    std::uint8_t bytes[9];
    std::size_t size;
    if (argument < 24) {
        bytes[0] = static_cast<std::uint8_t>(initial | argument);
        size = 1;
    } else {
        const int width = argument <= 0xff ? 1 : argument <= 0xffff ? 2 : argument <= 0xffffffff ? 4 : 8;
        bytes[0] = static_cast<std::uint8_t>(initial | (width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27));
        for (int i = 0; i < width; ++i)
            bytes[1 + i] = static_cast<std::uint8_t>(argument >> (8 * (width - 1 - i)));
        size = 1 + static_cast<std::size_t>(width);
    }
    out_.insert(out_.end(), bytes, bytes + size);
}

void KeyedArchiver::writeText(std::string_view text) {
    writeHeader(kText, text.size());
    out_.insert(out_.end(), text.begin(), text.end());
}

void KeyedArchiver::writeDouble(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint8_t bytes[9] = {kFloat64};
    // Always nine bytes in big-endian order; doubles are never shortened to a smaller float.
    for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
    out_.insert(out_.end(), bytes, bytes + 9);
}

void KeyedArchiver::writeValue(const Value& value) {
    // After an error, nothing more is written, even by containers still iterating their members.
    if (error_) return;
    switch (value.kind()) {
        case Value::Kind::Nil: writeByte(kUndefined); return;
        case Value::Kind::Null: writeByte(kNull); return;
        case Value::Kind::Number: {
            const Number& number = *value.number();
            switch (number.kind()) {
                case Number::Kind::Bool: writeByte(number.boolValue() ? kTrue : kFalse); return;
                case Number::Kind::Int: {
                    const std::int64_t i = number.int64Value();
                    if (i >= 0) writeHeader(kUnsigned, static_cast<std::uint64_t>(i));
                    else writeHeader(kNegative, static_cast<std::uint64_t>(-(i + 1)));
                    return;
                }
                case Number::Kind::UInt: writeHeader(kUnsigned, number.uint64Value()); return;
                case Number::Kind::Double: writeDouble(number.doubleValue()); return;
            }
            return;
        }
        case Value::Kind::String: writeText(*value.string()); return;
        case Value::Kind::Data: {
            const Data& data = *value.data();
            writeHeader(kBytes, data.size());
            out_.insert(out_.end(), data.bytes(), data.bytes() + data.size());
            return;
        }
        case Value::Kind::Date:
            writeHeader(kTag, detail::kTagDate);
            // Stored as a double of seconds since 1970 behind the date tag.
            writeDouble(value.date()->timeIntervalSince1970());
            return;
        case Value::Kind::URL:
            writeHeader(kTag, detail::kTagURL);
            writeText(value.url()->absoluteString());
            return;
        case Value::Kind::UUID: {
            writeHeader(kTag, detail::kTagUUID);
            writeHeader(kBytes, 16);
            const auto& bytes = value.uuid()->bytes();
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            return;
        }
        default: break;
    }

    // Only containers and objects reach this point, so the limit bounds recursion, including
    // objects that refer to each other.
    if (++depth_ > kMaxDepth) {
        failWithError(encodingError(KeyedUnarchiver::kLimitExceeded,
                                    "The value nests deeper than the archive allows (a reference cycle?)."));
        return;
    }
    switch (value.kind()) {
        case Value::Kind::Set:
            writeHeader(kTag, detail::kTagSet);
            // A set is a tagged array and shares the array code.
            [[fallthrough]];
        case Value::Kind::Array: {
            const auto& members = value.set() ? value.set()->values() : value.array()->values();
            writeHeader(kArray, members.size());
            for (const Value& member : members) writeValue(member);
            break;
        }
        case Value::Kind::Dictionary: {
            const Dictionary& dictionary = *value.dictionary();
            writeHeader(kMap, dictionary.size());
            // Keys may be any Value and are encoded with writeValue like members.
            for (const auto& [key, member] : dictionary) {
                writeValue(key);
                writeValue(member);
            }
            break;
        }
        case Value::Kind::Object: writeObject(*value.object()); break;
        default: break;
    }
    --depth_;
}

void KeyedArchiver::writeObject(const Object& original) {
    const Ref<Object> replacement = original.replacementObjectForCoder();
    // The replacement is used when it is non-null, and the class check applies to it.
    const Object& object = replacement ? *replacement : original;
    const Class& cls = object.objectClass();
    if (!cls.supportsSecureCoding()) {
        failWithError(encodingError(KeyedUnarchiver::kNotCodable,
                                    "Objects of class " + cls.name() + " cannot be archived."));
        return;
    }
    writeHeader(kTag, detail::kTagObject);
    writeHeader(kArray, 2);
    writeText(cls.name());
    // Indefinite-length because the number of entries encodeWithCoder will write is not known
    // beforehand; the break byte closes it.
    writeByte(kIndefiniteMap);
    // Each encode method writes a key followed by its value, forming one map entry. Nested values
    // go through writeValue and share depth_.
    object.encodeWithCoder(*this);
    writeByte(kBreak);
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
    if (error_) return;
    writeText(key);
    writeValue(value);
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    if (error_) return;
    writeText(key);
    writeByte(value ? kTrue : kFalse);
}

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
    if (error_) return;
    writeText(key);
    // Same mapping as in writeValue, so -1 is encoded with argument 0.
    if (value >= 0) writeHeader(kUnsigned, static_cast<std::uint64_t>(value));
    else writeHeader(kNegative, static_cast<std::uint64_t>(-(value + 1)));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    if (error_) return;
    writeText(key);
    writeDouble(value);
}

void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
    if (error_) return;
    writeText(key);
    writeText(value);
}

void KeyedArchiver::failWithError(Ref<Error> error) {
    // Only the first error is kept; archive reports it.
    if (!error_) error_ = std::move(error);
}

}  // namespace pf
