#include "Platform/Foundation/KeyedUnarchiver.h"

#include <limits>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

using detail::CborItem;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        if ((c & 0xe0) == 0xc0) length = 2, codePoint = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) length = 3, codePoint = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) length = 4, codePoint = c & 0x07;
        else return false;
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            codePoint = codePoint << 6 | (p[i] & 0x3f);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[length] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        p += length;
    }
    return true;
}

bool isNumber(const CborItem& item) {
    return item.type == CborItem::Type::UnsignedInt || item.type == CborItem::Type::NegativeInt ||
           item.type == CborItem::Type::Float;
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits)
    : reader_(bytes), limits_(limits) {}

Value KeyedUnarchiver::unarchivedValue(const ClassSet& allowed, std::span<const std::uint8_t> bytes,
                                       Ref<Error>* error, const ArchiveLimits& limits) {
    KeyedUnarchiver unarchiver(bytes, limits);
    Value root;
    if (bytes.size() > limits.maxBytes) {
        unarchiver.fail(kLimitExceeded, "The archive is larger than allowed (" +
                                            std::to_string(bytes.size()) + " bytes).");
    } else {
        root = unarchiver.readValue(allowed);
        if (!unarchiver.error_ && !unarchiver.reader_.atEnd())
            unarchiver.fail(kCorrupt, "The archive has bytes after its root value.");
    }
    if (unarchiver.error_) {
        if (error) *error = unarchiver.error_;
        return Value();
    }
    return root;
}

Value KeyedUnarchiver::fail(std::int64_t code, std::string reason) {
    if (!error_) error_ = Error::make(std::string(kErrorDomain), code, std::move(reason));
    return Value();
}

void KeyedUnarchiver::failWithError(Ref<Error> error) {
    if (!error_) error_ = std::move(error);
}

void KeyedUnarchiver::failWithReason(std::string reason) {
    fail(kInvalidValue, std::move(reason));
}

bool KeyedUnarchiver::check(const ClassSet& allowed, const Class& cls) {
    if (allowed.allows(cls)) return true;
    fail(kClassNotAllowed, "A value of class " + cls.name() + " is not among the allowed classes " +
                               allowed.description() + ".");
    return false;
}

bool KeyedUnarchiver::enter() {
    if (++depth_ <= limits_.maxDepth) return true;
    fail(kLimitExceeded, "The archive nests deeper than " + std::to_string(limits_.maxDepth) + " levels.");
    return false;
}

bool KeyedUnarchiver::countElement() {
    if (++elements_ <= limits_.maxElements) return true;
    fail(kLimitExceeded, "The archive holds more than " + std::to_string(limits_.maxElements) + " values.");
    return false;
}

Value KeyedUnarchiver::readValue(const ClassSet& allowed) {
    if (error_ || !countElement()) return Value();
    CborItem item;
    if (!reader_.next(item)) return fail(kCorrupt, "The archive is truncated or malformed.");
    switch (item.type) {
        case CborItem::Type::UnsignedInt:
            if (!check(allowed, Class::number())) return Value();
            if (item.value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<std::int64_t>(item.value));
            return Value(item.value);
        case CborItem::Type::NegativeInt:
            if (!check(allowed, Class::number())) return Value();
            if (item.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(kCorrupt, "The archive holds an integer below the 64-bit range.");
            return Value(-1 - static_cast<std::int64_t>(item.value));
        case CborItem::Type::Float:
            if (!check(allowed, Class::number())) return Value();
            return Value(item.floatValue);
        case CborItem::Type::Bool:
            if (!check(allowed, Class::number())) return Value();
            return Value(item.boolValue);
        case CborItem::Type::Bytes:
            if (!check(allowed, Class::data())) return Value();
            return Value(Data(item.bytes, item.length));
        case CborItem::Type::Text:
            if (!check(allowed, Class::string())) return Value();
            if (!isValidUTF8(item.text())) return fail(kCorrupt, "The archive holds a string that is not UTF-8.");
            return Value(item.text());
        case CborItem::Type::Null:
            if (!check(allowed, Class::null())) return Value();
            return Value::null();
        case CborItem::Type::Undefined: return Value();
        case CborItem::Type::Array: return readArray(allowed, item);
        case CborItem::Type::Map: return readMap(allowed, item);
        case CborItem::Type::Tag: return readTagged(allowed, item.value);
        case CborItem::Type::Break: break;
    }
    return fail(kCorrupt, "The archive is malformed (unexpected end of container).");
}

Value KeyedUnarchiver::readArray(const ClassSet& allowed, const CborItem& header) {
    if (!check(allowed, Class::array()) || !enter()) return Value();
    Array array;
    if (!header.indefinite) {
        if (header.value > reader_.remaining()) return fail(kCorrupt, "The archive is truncated (array).");
        array.reserve(static_cast<std::size_t>(header.value));
        for (std::uint64_t i = 0; i < header.value && !error_; ++i) array.push_back(readValue(allowed));
    } else {
        CborItem item;
        while (!error_) {
            const std::size_t position = reader_.position();
            if (!reader_.next(item)) return fail(kCorrupt, "The archive is truncated (array).");
            if (item.type == CborItem::Type::Break) break;
            reader_.seek(position);
            array.push_back(readValue(allowed));
        }
    }
    leave();
    return error_ ? Value() : Value(std::move(array));
}

Value KeyedUnarchiver::readMap(const ClassSet& allowed, const CborItem& header) {
    if (!check(allowed, Class::dictionary()) || !enter()) return Value();
    if (!header.indefinite && header.value > reader_.remaining() / 2)
        return fail(kCorrupt, "The archive is truncated (dictionary).");
    Dictionary dictionary;
    for (std::uint64_t i = 0; !error_ && (header.indefinite || i < header.value); ++i) {
        if (header.indefinite) {
            const std::size_t position = reader_.position();
            CborItem item;
            if (!reader_.next(item)) return fail(kCorrupt, "The archive is truncated (dictionary).");
            if (item.type == CborItem::Type::Break) break;
            reader_.seek(position);
        }
        Value key = readValue(allowed);
        Value value = readValue(allowed);
        if (error_) break;
        if (key.isNil()) return fail(kCorrupt, "The archive holds a dictionary key that is nil.");
        dictionary.set(std::move(key), std::move(value));
    }
    leave();
    return error_ ? Value() : Value(std::move(dictionary));
}

Value KeyedUnarchiver::readTagged(const ClassSet& allowed, std::uint64_t tag) {
    CborItem item;
    switch (tag) {
        case detail::kTagDate:
            if (!check(allowed, Class::date())) return Value();
            if (!reader_.next(item) || !isNumber(item)) return fail(kCorrupt, "The archive holds a malformed date.");
            if (item.type == CborItem::Type::Float) return Value(Date(item.floatValue));
            if (item.type == CborItem::Type::UnsignedInt) return Value(Date(static_cast<double>(item.value)));
            return Value(Date(-1.0 - static_cast<double>(item.value)));
        case detail::kTagURL: {
            if (!check(allowed, Class::url())) return Value();
            if (!reader_.next(item) || item.type != CborItem::Type::Text)
                return fail(kCorrupt, "The archive holds a malformed URL.");
            auto url = URL::fromString(item.text());
            if (!url) return fail(kCorrupt, "The archive holds a malformed URL.");
            return Value(std::move(*url));
        }
        case detail::kTagUUID: {
            if (!check(allowed, Class::uuid())) return Value();
            if (!reader_.next(item) || item.type != CborItem::Type::Bytes || item.length != 16)
                return fail(kCorrupt, "The archive holds a malformed UUID.");
            UUID::Bytes bytes;
            std::copy(item.bytes, item.bytes + 16, bytes.begin());
            return Value(UUID(bytes));
        }
        case detail::kTagSet: {
            if (!check(allowed, Class::set()) || !enter()) return Value();
            if (!reader_.next(item) || item.type != CborItem::Type::Array || item.indefinite ||
                item.value > reader_.remaining())
                return fail(kCorrupt, "The archive holds a malformed set.");
            Set set;
            for (std::uint64_t i = 0; i < item.value && !error_; ++i) set.insert(readValue(allowed));
            leave();
            return error_ ? Value() : Value(std::move(set));
        }
        case detail::kTagObject: return readObject(allowed);
        default: return fail(kCorrupt, "The archive holds an unknown tag " + std::to_string(tag) + ".");
    }
}

Value KeyedUnarchiver::readObject(const ClassSet& allowed) {
    if (!enter()) return Value();
    CborItem item;
    if (!reader_.next(item) || item.type != CborItem::Type::Array || item.indefinite || item.value != 2)
        return fail(kCorrupt, "The archive holds a malformed object.");
    if (!reader_.next(item) || item.type != CborItem::Type::Text)
        return fail(kCorrupt, "The archive holds an object without a class name.");
    const Class* cls = Class::named(item.text());
    if (!cls) return fail(kClassNotAllowed, "The archive holds an object of unknown class " + std::string(item.text()) + ".");
    if (!check(allowed, *cls)) return Value();
    if (!cls->supportsSecureCoding() || cls->isAbstract())
        return fail(kClassNotAllowed, "Objects of class " + cls->name() + " cannot be decoded securely.");

    const std::size_t begin = fields_.size();
    if (!readFields()) return Value();
    const std::size_t end = reader_.position();
    Ref<Object> object = cls->makeInstance();
    frames_.push_back({begin, fields_.size() - begin, 0, &allowed});
    const bool accepted = object->initWithCoder(*this);
    frames_.pop_back();
    fields_.resize(begin);
    reader_.seek(end);
    if (!accepted) fail(kInvalidValue, "An object of class " + cls->name() + " refused its archived fields.");
    leave();
    return error_ ? Value() : Value(std::move(object));
}

// Locates the fields of an object: records where each value starts and skips over it.
bool KeyedUnarchiver::readFields() {
    CborItem header;
    if (!reader_.next(header) || header.type != CborItem::Type::Map ||
        (!header.indefinite && header.value > reader_.remaining() / 2)) {
        fail(kCorrupt, "The archive holds an object with malformed fields.");
        return false;
    }
    const std::size_t skipDepth = limits_.maxDepth - depth_ + 1;
    for (std::uint64_t i = 0; header.indefinite || i < header.value; ++i) {
        CborItem key;
        if (!reader_.next(key)) break;
        if (key.type == CborItem::Type::Break && header.indefinite) return true;
        if (key.type != CborItem::Type::Text || !countElement()) break;
        fields_.push_back({key.text(), reader_.position()});
        if (!reader_.skip(skipDepth)) break;
    }
    if (!header.indefinite && !reader_.failed() && !error_) return true;
    fail(kCorrupt, "The archive holds an object with malformed fields.");
    return false;
}

const KeyedUnarchiver::Field* KeyedUnarchiver::findField(std::string_view key) const {
    if (frames_.empty()) return nullptr;
    const Frame& frame = frames_.back();
    for (std::size_t n = 0, i = frame.nextField; n < frame.count; ++n, i = (i + 1 == frame.count ? 0 : i + 1)) {
        const Field& field = fields_[frame.begin + i];
        if (field.key == key) {
            frame.nextField = i + 1 == frame.count ? 0 : i + 1;
            return &field;
        }
    }
    return nullptr;
}

Value KeyedUnarchiver::decodeObject(const ClassSet& allowed, std::string_view key) {
    if (error_) return Value();
    const Field* field = findField(key);
    if (!field) return Value();
    const std::size_t resume = reader_.position();
    reader_.seek(field->offset);
    Value value = readValue(allowed);
    reader_.seek(resume);
    return value;
}

// Reads a field that holds a single item (a number, string, bool, null or nil) without
// making a Value. False when the key is missing, the field is nil, or the field holds
// something else (then the general path decides, and reports the mismatch).
bool KeyedUnarchiver::readScalarField(std::string_view key, CborItem& item) {
    if (error_) return false;
    const Field* field = findField(key);
    if (!field) return false;
    const std::size_t resume = reader_.position();
    reader_.seek(field->offset);
    const bool read = reader_.next(item);
    reader_.seek(resume);
    if (!read) {
        fail(kCorrupt, "The archive is truncated or malformed.");
        return false;
    }
    if (!countElement()) return false;
    return item.type != CborItem::Type::Undefined;
}

const ClassSet& KeyedUnarchiver::allowedClasses() const {
    static const ClassSet none;
    return frames_.empty() ? none : *frames_.back().allowed;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    return findField(key) != nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return false;
    if (item.type == CborItem::Type::Bool) return item.boolValue;
    return decodeObject(ClassSet(Class::number()), key).boolValue();
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return 0;
    if (item.type == CborItem::Type::UnsignedInt && item.value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(item.value);
    return decodeObject(ClassSet(Class::number()), key).int64Value();
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return 0;
    if (item.type == CborItem::Type::Float) return item.floatValue;
    return decodeObject(ClassSet(Class::number()), key).doubleValue();
}

std::string KeyedUnarchiver::decodeString(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return {};
    if (item.type == CborItem::Type::Text && isValidUTF8(item.text())) return std::string(item.text());
    return std::string(decodeObject(ClassSet(Class::string()), key).stringView());
}

}  // namespace pf
