#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/ArchiveFormat.h"
#include "Platform/Foundation/CborReader.h"
#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {

class Error;

// Bounds that keep hostile input from exhausting the stack or memory.
struct ArchiveLimits {
    std::size_t maxBytes = 64u << 20;     // input size
    std::size_t maxDepth = detail::kMaxNestingDepth;  // nesting of containers and objects
    std::size_t maxElements = 1u << 20;   // values and object keys in all, skipped ones too
};

// Decodes what KeyedArchiver wrote, securely: every value must be of one of the classes
// the caller allows at that place (a subclass of an allowed class passes; members of a
// container are checked against the same set), and objects are made only from registered
// classes that support secure coding. Decoding streams from the bytes straight into values
// and objects; an object's fields are located first, so initWithCoder may ask for its
// keys in any order, and a missing key reads as nil. Locating the fields of an outermost
// object walks its bytes once and notes the fields of every object nested in it, so no
// part of the input is walked again per nesting level; every value walked, read or not,
// counts against the element limit and must be well formed. Any fault in the input — truncated,
// malformed, a class not allowed, a limit exceeded — fails the whole decoding with an
// error of KeyedUnarchiver::kErrorDomain; nothing is thrown and nothing is half-made.
// Not synchronised: one unarchiver per decoding.
class KeyedUnarchiver {
public:
    static constexpr std::string_view kErrorDomain = "pf.KeyedArchiver";
    enum ErrorCode : std::int64_t {
        kCorrupt = 1,          // not a well-formed archive
        kClassNotAllowed = 2,  // a value of a class the caller did not allow, or unknown
        kLimitExceeded = 3,    // size, depth or element limit
        kNotCodable = 4,       // encoding: an object that does not support secure coding
        kInvalidValue = 5,     // an object refused its decoded fields
    };

    // The decoded root value, or nil with the error set.
    static Value unarchivedValue(const ClassSet& allowed, std::span<const std::uint8_t> bytes,
                                 Ref<Error>* error = nullptr, const ArchiveLimits& limits = {});
    template <class T>
    static Ref<T> unarchivedObject(std::span<const std::uint8_t> bytes, Ref<Error>* error = nullptr,
                                   const ArchiveLimits& limits = {}) {
        return unarchivedValue(ClassSet(T::staticClass()), bytes, error, limits).template objectAs<T>();
    }

    // Used by initWithCoder: the value under `key` of the object being decoded, checked
    // against `allowed`; nil when the key is missing or decoding has failed.
    Value decodeObject(const ClassSet& allowed, std::string_view key);
    Value decodeObjectOfClass(const Class& cls, std::string_view key) { return decodeObject(ClassSet(cls), key); }
    template <class T>
    Ref<T> decodeObjectOfClass(std::string_view key) {
        return decodeObject(ClassSet(T::staticClass()), key).template objectAs<T>();
    }
    bool containsValueForKey(std::string_view key) const;
    // The classes allowed where the object being decoded stands (the set that admitted
    // it), so that a holder of an arbitrary value can decode it with what its own caller
    // allowed. Empty outside initWithCoder.
    const ClassSet& allowedClasses() const;
    bool decodeBool(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    double decodeDouble(std::string_view key);
    std::string decodeString(std::string_view key);

    // Fails the decoding (an object that finds its fields inconsistent).
    void failWithError(Ref<Error> error);
    void failWithReason(std::string reason);
    bool hasFailed() const { return error_ != nullptr; }

private:
    struct Field {
        std::string_view key;
        std::size_t offset;  // where the field's value starts
    };
    // An object located by the walk: its fields are fields_[fieldsBegin, fieldsBegin + fieldCount).
    struct LocatedObject {
        std::size_t start;  // where its [class name, fields] array starts, just after the tag
        std::size_t end;    // just past the object
        std::string_view className;
        std::size_t fieldsBegin;
        std::size_t fieldCount;
    };
    // The fields of one object being decoded: fields_[begin, begin + count).
    struct Frame {
        std::size_t begin;
        std::size_t count;
        mutable std::size_t nextField;  // where the next lookup starts: keys usually come in order
        const ClassSet* allowed;        // lives in readObject's caller during initWithCoder
    };

    KeyedUnarchiver(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits);
    Value readValue(const ClassSet& allowed);
    Value readArray(const ClassSet& allowed, const detail::CborItem& header);
    Value readMap(const ClassSet& allowed, const detail::CborItem& header);
    Value readTagged(const ClassSet& allowed, std::uint64_t tag);
    Value readObject(const ClassSet& allowed);
    const LocatedObject* locatedObject(std::size_t start) const;
    bool locateObjects();
    bool readScalarField(std::string_view key, detail::CborItem& item);
    bool check(const ClassSet& allowed, const Class& cls);
    const Field* findField(std::string_view key) const;
    bool enter();
    void leave() { --depth_; }
    bool countElement();
    Value fail(std::int64_t code, std::string reason);

    detail::CborReader reader_;
    ArchiveLimits limits_;
    std::size_t depth_ = 0;
    std::size_t elements_ = 0;
    std::size_t countedEnd_ = 0;          // every value before this position has been counted
    std::vector<LocatedObject> objects_;  // ordered by start
    std::vector<Field> fields_;
    std::vector<Frame> frames_;
    Ref<Error> error_;
};

}  // namespace pf
