#include "Platform/Foundation/KeyedArchiver.h"

#include <cbor.h>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"

namespace pf {

Data KeyedArchiver::archivedData(const Value& root, Ref<Error>* error) {
    std::vector<std::uint8_t> bytes;
    if (!archive(root, bytes, error)) return Data();
    return Data(std::move(bytes));
}

bool KeyedArchiver::archive(const Value& root, std::vector<std::uint8_t>& out, Ref<Error>* error) {
    const std::size_t start = out.size();
    KeyedArchiver archiver(out);
    archiver.writeValue(root);
    if (archiver.error_) {
        out.resize(start);
        if (error) *error = archiver.error_;
        return false;
    }
    return true;
}

template <class Encode>
void KeyedArchiver::put(std::size_t maxSize, Encode encode) {
    const std::size_t start = out_.size();
    out_.resize(start + maxSize);
    out_.resize(start + encode(out_.data() + start, maxSize));
}

void KeyedArchiver::writeText(std::string_view text) {
    put(9, [&](unsigned char* p, std::size_t n) { return cbor_encode_string_start(text.size(), p, n); });
    out_.insert(out_.end(), text.begin(), text.end());
}

void KeyedArchiver::writeKey(std::string_view key) {
    writeText(key);
}

void KeyedArchiver::writeValue(const Value& value) {
    if (error_) return;
    switch (value.kind()) {
        case Value::Kind::Nil:
            put(1, [](unsigned char* p, std::size_t n) { return cbor_encode_undef(p, n); });
            return;
        case Value::Kind::Null:
            put(1, [](unsigned char* p, std::size_t n) { return cbor_encode_null(p, n); });
            return;
        case Value::Kind::Number: {
            const Number& number = *value.number();
            switch (number.kind()) {
                case Number::Kind::Bool: {
                    bool b = number.boolValue();
                    put(1, [b](unsigned char* p, std::size_t n) { return cbor_encode_bool(b, p, n); });
                    return;
                }
                case Number::Kind::Int: {
                    std::int64_t i = number.int64Value();
                    if (i >= 0) {
                        put(9, [i](unsigned char* p, std::size_t n) {
                            return cbor_encode_uint(static_cast<std::uint64_t>(i), p, n);
                        });
                    } else {
                        put(9, [i](unsigned char* p, std::size_t n) {
                            return cbor_encode_negint(static_cast<std::uint64_t>(-(i + 1)), p, n);
                        });
                    }
                    return;
                }
                case Number::Kind::UInt: {
                    std::uint64_t u = number.uint64Value();
                    put(9, [u](unsigned char* p, std::size_t n) { return cbor_encode_uint(u, p, n); });
                    return;
                }
                case Number::Kind::Double: {
                    double d = number.doubleValue();
                    put(9, [d](unsigned char* p, std::size_t n) { return cbor_encode_double(d, p, n); });
                    return;
                }
            }
            return;
        }
        case Value::Kind::String: writeText(*value.string()); return;
        case Value::Kind::Data: {
            const Data& data = *value.data();
            put(9, [&](unsigned char* p, std::size_t n) { return cbor_encode_bytestring_start(data.size(), p, n); });
            out_.insert(out_.end(), data.bytes(), data.bytes() + data.size());
            return;
        }
        case Value::Kind::Date: {
            double seconds = value.date()->timeIntervalSince1970();
            put(18, [seconds](unsigned char* p, std::size_t n) {
                std::size_t tag = cbor_encode_tag(detail::kTagDate, p, n);
                return tag + cbor_encode_double(seconds, p + tag, n - tag);
            });
            return;
        }
        case Value::Kind::URL:
            put(9, [](unsigned char* p, std::size_t n) { return cbor_encode_tag(detail::kTagURL, p, n); });
            writeText(value.url()->absoluteString());
            return;
        case Value::Kind::UUID: {
            put(10, [](unsigned char* p, std::size_t n) {
                std::size_t tag = cbor_encode_tag(detail::kTagUUID, p, n);
                return tag + cbor_encode_bytestring_start(16, p + tag, n - tag);
            });
            const auto& bytes = value.uuid()->bytes();
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            return;
        }
        default: break;
    }

    if (++depth_ > kMaxDepth) {
        failWithError(Error::make(std::string(KeyedUnarchiver::kErrorDomain), KeyedUnarchiver::kLimitExceeded,
                                  "The value nests deeper than the archive allows (a reference cycle?)."));
        return;
    }
    switch (value.kind()) {
        case Value::Kind::Set:
            put(9, [](unsigned char* p, std::size_t n) { return cbor_encode_tag(detail::kTagSet, p, n); });
            [[fallthrough]];
        case Value::Kind::Array: {
            const auto& members = value.set() ? value.set()->values() : value.array()->values();
            put(9, [&](unsigned char* p, std::size_t n) { return cbor_encode_array_start(members.size(), p, n); });
            for (const Value& member : members) writeValue(member);
            break;
        }
        case Value::Kind::Dictionary: {
            const Dictionary& dictionary = *value.dictionary();
            put(9, [&](unsigned char* p, std::size_t n) { return cbor_encode_map_start(dictionary.size(), p, n); });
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

void KeyedArchiver::writeObject(const Object& object) {
    const Class& cls = object.objectClass();
    if (!cls.supportsSecureCoding()) {
        failWithError(Error::make(std::string(KeyedUnarchiver::kErrorDomain), KeyedUnarchiver::kNotCodable,
                                  "Objects of class " + cls.name() + " cannot be archived."));
        return;
    }
    put(18, [](unsigned char* p, std::size_t n) {
        std::size_t tag = cbor_encode_tag(detail::kTagObject, p, n);
        return tag + cbor_encode_array_start(2, p + tag, n - tag);
    });
    writeText(cls.name());
    put(1, [](unsigned char* p, std::size_t n) { return cbor_encode_indef_map_start(p, n); });
    object.encodeWithCoder(*this);
    put(1, [](unsigned char* p, std::size_t n) { return cbor_encode_break(p, n); });
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
    if (error_) return;
    writeKey(key);
    writeValue(value);
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    encodeObject(Value(value), key);
}

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
    encodeObject(Value(value), key);
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    encodeObject(Value(value), key);
}

void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
    if (error_) return;
    writeKey(key);
    writeText(value);
}

void KeyedArchiver::failWithError(Ref<Error> error) {
    if (!error_) error_ = std::move(error);
}

}  // namespace pf
