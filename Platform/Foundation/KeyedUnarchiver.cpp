/*
 * Decodes the CBOR archives KeyedArchiver writes, checking every class against an allowed set and
 * every length, depth and count against ArchiveLimits. unarchivedValue drives one unarchiver:
 * readValue dispatches on each item, and the first error recorded by fail wins and turns the
 * result into nil. When readObject meets an object not yet seen, locateObjects walks it once to
 * record where every nested object's fields lie; the object's initWithCoder then pulls fields by
 * key through a frame on frames_, and each decode call seeks to the field's offset and back.
 * Values inside walked objects were already counted there, and countedEnd_ stops readValue from
 * counting them twice.
 */
#include "Platform/Foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

using detail::CborItem;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    // Decodes each multi-byte sequence into its code point before range checks; a lead byte in
    // 0x80–0xBF or 0xF8–0xFF matches no length and is refused.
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
        // A sequence cut off by the end of the string is refused rather than read past the end.
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            codePoint = codePoint << 6 | (p[i] & 0x3f);
        }
        // Indexed by sequence length, so a two-byte sequence must encode at least U+0080 and so
        // on: C0 80 decodes to 0, below 0x80, and is refused as overlong.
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

// Copies limits_ from the caller; the reader works on the span, so the bytes must outlive the
// unarchiver.
KeyedUnarchiver::KeyedUnarchiver(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits)
    : reader_(bytes), limits_(limits) {}

// The size limit is checked before any parsing, and a root value followed by extra bytes fails
// with kCorrupt, so a valid archive is exactly one item. Exceptions from allocation map to
// kLimitExceeded and any other exception to kInvalidValue.
Value KeyedUnarchiver::unarchivedValue(const ClassSet& allowed, std::span<const std::uint8_t> bytes,
                                       Ref<Error>* error, const ArchiveLimits& limits) {
    // Nothing thrown below (running out of memory, an object's initWithCoder) leaves here.
    try {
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
    } catch (const std::bad_alloc&) {
        if (error) *error = Error::make(std::string(kErrorDomain), kLimitExceeded, "Decoding the archive ran out of memory.");
    } catch (const std::exception& exception) {
        if (error)
            *error = Error::make(std::string(kErrorDomain), kInvalidValue,
                                 std::string("Decoding the archive failed: ") + exception.what());
    } catch (...) {
        if (error) *error = Error::make(std::string(kErrorDomain), kInvalidValue, "Decoding the archive failed.");
    }
    return Value();
}

// Keeps only the first error: later failures, including the generic ones readObject adds after a
// refusal, do not replace a more specific reason. Returns nil so callers can write return
// fail(...).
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

// Increments before comparing, so with maxDepth 3 the fourth nested container fails. The counter
// is raised even when it fails; the decode is over by then.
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

// Each value read outside already-walked objects counts once against maxElements; positions before
// countedEnd_ lie inside walked objects, whose values locateObjects counted.
Value KeyedUnarchiver::readValue(const ClassSet& allowed) {
    if (error_) return Value();
    // Values inside located objects were counted by the walk that located them.
    if (reader_.position() >= countedEnd_ && !countElement()) return Value();
    CborItem item;
    if (!reader_.next(item)) return fail(kCorrupt, "The archive is truncated or malformed.");
    switch (item.type) {
        case CborItem::Type::UnsignedInt:
            if (!check(allowed, Class::number())) return Value();
            // Unsigned values up to INT64_MAX become int64; larger ones keep the unsigned kind,
            // which RoundTripsEveryKindOfValue checks with uint64 max.
            if (item.value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<std::int64_t>(item.value));
            return Value(item.value);
        case CborItem::Type::NegativeInt:
            if (!check(allowed, Class::number())) return Value();
            // CBOR stores -1 - n; n up to INT64_MAX gives values down to INT64_MIN (n = 2^63-1
            // gives -2^63), while anything larger has no int64 form.
            if (item.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(kCorrupt, "The archive holds an integer below the 64-bit range.");
            return Value(-1 - static_cast<std::int64_t>(item.value));
        case CborItem::Type::Float:
            if (!check(allowed, Class::number())) return Value();
            return Value(item.floatValue);
        case CborItem::Type::Bool:
            // Booleans are admitted under the number class, matching how decodeBool falls back to
            // a number-typed decode.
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
        // Undefined is nil and is admitted without a class check, so nil passes even an empty
        // allowed set.
        case CborItem::Type::Undefined: return Value();
        case CborItem::Type::Array: return readArray(allowed, item);
        case CborItem::Type::Map: return readMap(allowed, item);
        case CborItem::Type::Tag: return readTagged(allowed, item.value);
        case CborItem::Type::Break: break;
    }
    return fail(kCorrupt, "The archive is malformed (unexpected end of container).");
}

// Elements are checked against the same allowed set as the array, so an array of strings needs
// both classes in the set.
Value KeyedUnarchiver::readArray(const ClassSet& allowed, const CborItem& header) {
    if (!check(allowed, Class::array()) || !enter()) return Value();
    Array array;
    if (!header.indefinite) {
        // Each element takes at least one byte, so a count above the remaining bytes cannot be
        // valid and is refused before reserving.
        if (header.value > reader_.remaining()) return fail(kCorrupt, "The archive is truncated (array).");
        // Reserves at most what the element limit still permits: with maxElements 100 and 40
        // values already counted, a 1000-item header reserves 60.
        const std::size_t allowedStill = limits_.maxElements - std::min(elements_, limits_.maxElements);
        array.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(header.value, allowedStill)));
        for (std::uint64_t i = 0; i < header.value && !error_; ++i) array.push_back(readValue(allowed));
    } else {
        CborItem item;
        while (!error_) {
            const std::size_t position = reader_.position();
            // Peeks one item to spot the break, then seeks back so readValue reads and counts the
            // element itself.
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
    // Each pair takes at least two bytes, hence the count is compared with half the remaining
    // bytes.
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
        // A nil key cannot be stored, so a pair whose key decodes as undefined makes the archive
        // corrupt.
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
            // Dates accept any numeric content: a float as is, an unsigned integer converted to
            // double, a negative integer rebuilt as -1 - n.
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
            // Only a 16-byte byte string forms a UUID; any other length is corrupt.
            if (!reader_.next(item) || item.type != CborItem::Type::Bytes || item.length != 16)
                return fail(kCorrupt, "The archive holds a malformed UUID.");
            UUID::Bytes bytes;
            std::copy(item.bytes, item.bytes + 16, bytes.begin());
            return Value(UUID(bytes));
        }
        // A set counts as one nesting level, and only a definite-length array may follow its tag,
        // so its size can be checked against the remaining bytes.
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

// The reader stands just after tag 27. An object not yet located is walked by locateObjects, which
// also locates every object nested in it, so lookups for inner objects hit the table. The class
// check comes before the secure-coding check, so an unknown or disallowed name is always
// kClassNotAllowed.
Value KeyedUnarchiver::readObject(const ClassSet& allowed) {
    if (!enter()) return Value();
    const std::size_t start = reader_.position();
    const LocatedObject* located = locatedObject(start);
    if (!located) {
        if (!locateObjects()) return Value();
        located = locatedObject(start);
    }
    // Copied so growth of objects_ while initWithCoder decodes cannot invalidate the entry.
    const LocatedObject object = *located;
    const Class* cls = Class::named(object.className);
    if (!cls) return fail(kClassNotAllowed, "The archive holds an object of unknown class " + std::string(object.className) + ".");
    if (!check(allowed, *cls)) return Value();
    if (!cls->supportsSecureCoding() || cls->isAbstract())
        return fail(kClassNotAllowed, "Objects of class " + cls->name() + " cannot be decoded securely.");

    Ref<Object> instance = cls->makeInstance();
    // The frame gives initWithCoder's decode calls this object's fields and the caller's allowed
    // set, which allowedClasses exposes.
    frames_.push_back({object.fieldsBegin, object.fieldCount, 0, &allowed});
    const bool accepted = instance->initWithCoder(*this);
    frames_.pop_back();
    // Skips to the end of the object whatever fields initWithCoder read, so reading continues with
    // the next item.
    reader_.seek(object.end);
    if (!accepted) fail(kInvalidValue, "An object of class " + cls->name() + " refused its archived fields.");
    leave();
    return error_ ? Value() : Value(std::move(instance));
}

// Binary search by start offset; relies on objects_ being appended in the order objects start in
// the archive.
const KeyedUnarchiver::LocatedObject* KeyedUnarchiver::locatedObject(std::size_t start) const {
    auto found = std::lower_bound(objects_.begin(), objects_.end(), start,
                                  [](const LocatedObject& object, std::size_t at) { return object.start < at; });
    return found != objects_.end() && found->start == start ? &*found : nullptr;
}

namespace {

// A container still open while objects are being located.
struct OpenContainer {
    enum class Kind : std::uint8_t { Array, Map, Fields };
    static constexpr std::uint64_t kIndefinite = ~std::uint64_t{0};
    Kind kind;
    bool expectKey;            // Map and Fields: the next item is a key
    std::uint64_t owed;        // items still to come, or kIndefinite
    std::size_t object;        // Fields: its entry in objects_
    std::size_t pendingBegin;  // Fields: where its fields start on the pending list
};

}  // namespace

// Walks the object that starts at the reader's position (just after its tag) and every
// value nested in it, once, building nothing: notes where each object's fields are, counts
// every value and key against the element limit, and checks the nesting and the shape of
// every container, tag and object. An object's fields wait on a pending list while the
// objects nested in it are walked, and move to fields_ in one piece when it closes.
// On return the reader stands just past the object.
bool KeyedUnarchiver::locateObjects() {
    using Kind = OpenContainer::Kind;
    constexpr std::uint64_t kIndefinite = OpenContainer::kIndefinite;
    std::vector<OpenContainer> open;
    std::vector<Field> pending;
    // Room for a request-sized message at once.
    open.reserve(8);
    pending.reserve(32);
    objects_.reserve(8);
    fields_.reserve(32);
    const auto malformed = [this](const char* what) {
        fail(kCorrupt, std::string("The archive is truncated or malformed (") + what + ").");
        return false;
    };
    // Opens a container one level below the innermost open one (the outermost object
    // is already counted in depth_).
    const auto push = [&](Kind kind, const CborItem& header) {
        // The outermost object already counts in depth_, so a container opened while open holds n
        // entries sits at level depth_ + n and must not pass maxDepth.
        if (!open.empty() && depth_ + open.size() > limits_.maxDepth) {
            fail(kLimitExceeded, "The archive nests deeper than " + std::to_string(limits_.maxDepth) + " levels.");
            return false;
        }
        // owed counts items, not pairs: a map of 3 pairs owes 6 items, and its header is checked
        // against half the remaining bytes.
        const std::uint64_t factor = kind == Kind::Array ? 1 : 2;
        if (!header.indefinite && header.value > reader_.remaining() / factor) return malformed("container");
        const std::uint64_t owed = header.indefinite ? kIndefinite : header.value * factor;
        open.push_back({kind, true, owed, objects_.size(), pending.size()});
        return true;
    };
    const auto openObject = [&]() {
        const std::size_t start = reader_.position();
        CborItem header, name;
        if (!reader_.next(header) || header.type != CborItem::Type::Array || header.indefinite || header.value != 2)
            return malformed("object");
        if (!reader_.next(name) || name.type != CborItem::Type::Text) return malformed("object without a class name");
        if (!reader_.next(header) || header.type != CborItem::Type::Map) return malformed("object fields");
        // push runs first so the container records objects_.size() as its object index, which the
        // following push_back then fills.
        if (!push(Kind::Fields, header)) return false;
        objects_.push_back({start, 0, name.text(), 0, 0});
        return true;
    };
    const auto close = [&]() {
        const OpenContainer& container = open.back();
        if (container.kind == Kind::Fields) {
            LocatedObject& object = objects_[container.object];
            object.end = reader_.position();
            object.fieldsBegin = fields_.size();
            // Pending keeps each object's fields together: for outer fields name, inner, tags with
            // inner's fields a, b, inner closes first and moves [a, b], then outer moves [name,
            // inner, tags].
            object.fieldCount = pending.size() - container.pendingBegin;
            fields_.insert(fields_.end(), pending.begin() + static_cast<std::ptrdiff_t>(container.pendingBegin),
                           pending.end());
            pending.resize(container.pendingBegin);
        }
        open.pop_back();
    };

    if (!openObject()) return false;
    CborItem item;
    while (!open.empty()) {
        OpenContainer& container = open.back();
        if (container.owed == 0) {
            close();
            continue;
        }
        if (!reader_.next(item)) return malformed("truncated");
        if (item.type == CborItem::Type::Break) {
            // A break is only valid in an indefinite container and only between pairs, never after
            // a key whose value is missing.
            if (container.owed != kIndefinite || !container.expectKey) return malformed("unexpected end of container");
            close();
            continue;
        }
        if (container.owed != kIndefinite) --container.owed;
        if (!countElement()) return false;
        if (container.kind != Kind::Array) {
            const bool isKey = container.expectKey;
            container.expectKey = !isKey;
            // A field name must be text; the pending entry records the offset just after it, where
            // the field's value starts, for findField and decodeObject.
            if (isKey && container.kind == Kind::Fields) {
                if (item.type != CborItem::Type::Text) return malformed("object field name");
                pending.push_back({item.text(), reader_.position()});
                continue;
            }
        }
        if (item.type == CborItem::Type::Array || item.type == CborItem::Type::Map) {
            if (!push(item.type == CborItem::Type::Array ? Kind::Array : Kind::Map, item)) return false;
        } else if (item.type == CborItem::Type::Tag) {
            // Object content is walked as fields of a new object; other tags must carry the
            // content type their decoder accepts, and only a set opens a container to walk.
            if (item.value == detail::kTagObject) {
                if (!openObject()) return false;
                continue;
            }
            CborItem content;
            if (!reader_.next(content)) return malformed("truncated");
            const bool wellFormed = item.value == detail::kTagSet
                                        ? content.type == CborItem::Type::Array && !content.indefinite
                                    : item.value == detail::kTagDate ? isNumber(content)
                                    : item.value == detail::kTagURL  ? content.type == CborItem::Type::Text
                                    : item.value == detail::kTagUUID ? content.type == CborItem::Type::Bytes
                                                                     : false;
            if (!wellFormed) return malformed("tagged value");
            if (item.value == detail::kTagSet && !push(Kind::Array, content)) return false;
        }
    }
    // Everything up to here was counted, so readValue skips counting it again.
    countedEnd_ = std::max(countedEnd_, reader_.position());
    return true;
}

// Searches from just after the last field found and wraps around, so keys decoded in encoding
// order hit on the first try. For fields name, sides, inner, tags, decoding inner checks name,
// sides, inner and leaves the search at tags; a later name wraps to index 0. With a repeated key
// the first match after that point wins.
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

// Seeks to the field's value and restores the reader afterwards, so a decode inside initWithCoder
// leaves the reader where it was.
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
    // A container field yields only its header here; its type then fails the caller's fast path
    // and the general path reads it whole.
    return item.type != CborItem::Type::Undefined;
}

// Outside initWithCoder there is no frame, and an empty set is returned.
const ClassSet& KeyedUnarchiver::allowedClasses() const {
    static const ClassSet none;
    return frames_.empty() ? none : *frames_.back().allowed;
}

// Uses the same lookup as the decode calls, so it also moves the search start.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    return findField(key) != nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return false;
    if (item.type == CborItem::Type::Bool) return item.boolValue;
    // A non-bool field decodes as a number and is converted; any other class fails with
    // kClassNotAllowed and gives the default.
    return decodeObject(ClassSet(Class::number()), key).boolValue();
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    CborItem item;
    if (!readScalarField(key, item)) return 0;
    // The fast path takes only non-negative integers that fit int64; negatives, floats and larger
    // unsigned values go through readValue, so -5, stored as n = 4, comes back as -1 - 4.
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
    // Invalid UTF-8 falls through to readValue, which records kCorrupt and yields an empty string.
    if (item.type == CborItem::Type::Text && isValidUTF8(item.text())) return std::string(item.text());
    return std::string(decodeObject(ClassSet(Class::string()), key).stringView());
}

}  // namespace pf
