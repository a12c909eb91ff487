/*
 * Round-trips values and codable objects through KeyedArchiver and KeyedUnarchiver, then feeds the
 * unarchiver truncated, oversized, malformed and random bytes and checks that each is refused with
 * an error. ArcShape is the codable fixture: it encodes four keyed fields and decodes them in a
 * different order, so field lookup must not depend on order. The helpers bytesOf, decode and
 * failureCode wrap the two static entry points; failureCode also checks that a failed decode
 * returns nil with an error in the unarchiver's domain. Hand-built byte vectors follow the tag 27
 * [class name, {fields}] layout the archiver writes.
 */
#include "Platform/Foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <random>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

// A codable object with a nested codable object and fields of several kinds.
class ArcShape : public Object {
    PF_DECLARE_CLASS(ArcShape)

public:
    std::string name;
    std::int64_t sides = 0;
    Ref<ArcShape> inner;
    Value tags;  // an array of strings

    // Writes all four fields on every encode, including a nil inner, which is why decoding a leaf
    // shape gives back a nil inner rather than a missing key.
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeString(name, "name");
        coder.encodeInt64(sides, "sides");
        coder.encodeObject(inner, "inner");
        coder.encodeObject(tags, "tags");
    }
    // Returning true after failWithReason still fails the whole decode, because the unarchiver
    // keeps the first recorded error and readObject returns nil when one is set;
    // AnObjectRefusingItsFieldsFailsTheWholeDecoding relies on this.
    bool initWithCoder(KeyedUnarchiver& coder) override {
        // Deliberately not in encoding order.
        tags = coder.decodeObject(ClassSet{&Class::array(), &Class::string()}, "tags");
        inner = coder.decodeObjectOfClass<ArcShape>("inner");
        name = coder.decodeString("name");
        sides = coder.decodeInt64("sides");
        if (sides < 0) coder.failWithReason("negative sides");
        return true;
    }
    // Compares inner through Value so that two nil inners count as equal and two non-nil ones are
    // compared by Value equality rather than by pointer.
    bool isEqual(const Object& other) const override {
        auto* o = dynamic_cast<const ArcShape*>(&other);
        return o && o->name == name && o->sides == sides && o->tags == tags &&
               Value(inner) == Value(o->inner);
    }
};
PF_DEFINE_CLASS(ArcShape, Object, c.secureCoding();)

class ArcSquare : public ArcShape {
    PF_DECLARE_CLASS(ArcSquare)
};
PF_DEFINE_CLASS(ArcSquare, ArcShape)

class ArcSecret : public Object {
    PF_DECLARE_CLASS(ArcSecret)
};
PF_DEFINE_CLASS(ArcSecret, Object)  // no secure coding

const ClassSet kPlist{&Class::array(), &Class::dictionary(), &Class::set(), &Class::string(),
                      &Class::number(), &Class::data(), &Class::date(), &Class::url(),
                      &Class::uuid(), &Class::null()};

// Expects the archive to succeed and prints the archiver's reason if it does not; on failure the
// returned bytes are empty.
std::vector<std::uint8_t> bytesOf(const Value& v) {
    std::vector<std::uint8_t> out;
    Ref<Error> error;
    EXPECT_TRUE(KeyedArchiver::archive(v, out, &error)) << (error ? error->description() : "");
    return out;
}

Value decode(const ClassSet& allowed, const std::vector<std::uint8_t>& bytes, Ref<Error>* error = nullptr,
             const ArchiveLimits& limits = {}) {
    return KeyedUnarchiver::unarchivedValue(allowed, bytes, error, limits);
}

// Returns 0 when decoding produced no error, so callers can assert that a failure happened with
// EXPECT_NE(..., 0) without naming a code.
std::int64_t failureCode(const ClassSet& allowed, const std::vector<std::uint8_t>& bytes,
                         const ArchiveLimits& limits = {}) {
    Ref<Error> error;
    Value v = decode(allowed, bytes, &error, limits);
    EXPECT_TRUE(v.isNil());
    if (!error) return 0;
    EXPECT_EQ(error->domain(), KeyedUnarchiver::kErrorDomain);
    return error->code();
}

// Every shape gets tags ["a", "b"], so round-trips also cover an array field decoded against
// ArcShape's own allowed classes.
Ref<ArcShape> shape(std::string name, std::int64_t sides, Ref<ArcShape> inner = nullptr) {
    auto s = make<ArcShape>();
    s->name = std::move(name);
    s->sides = sides;
    s->inner = std::move(inner);
    s->tags = Array{"a", "b"};
    return s;
}

// Covers both integer paths of readValue: int64 min comes back through the negative branch, and
// uint64 max stays unsigned because it exceeds the int64 range; the kind check catches a number
// that compares equal but changed kind.
TEST(KeyedArchiverTest, RoundTripsEveryKindOfValue) {
    const Value values[] = {
        Value(),
        Value::null(),
        Value(true),
        Value(0),
        Value(-1),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(std::numeric_limits<std::uint64_t>::max()),
        Value(0.1),
        Value(""),
        Value("h\xc3\xa9llo \xf0\x9f\x8c\x8d"),
        Value(Data::fromString(std::string("\0\1\2", 3))),
        Value(Date(1234567.25)),
        Value(URL::fromString("https://example.com/a?b=c").value()),
        Value(UUID::random()),
        Value(Array{1, "two", Array{}, Dictionary{}}),
        Value(Set{1, "two"}),
        Value(Dictionary{{"k", 1}, {2, "number key"}, {"nested", Dictionary{{"x", Value::null()}}}}),
    };
    for (const Value& v : values) {
        Ref<Error> error;
        Value back = decode(kPlist, bytesOf(v), &error);
        EXPECT_FALSE(error) << v.description() << ": " << error->description();
        EXPECT_EQ(back, v) << v.description();
        EXPECT_EQ(back.kind(), v.kind()) << v.description();
    }
}

// ArcShape encodes name, sides, inner, tags and decodes tags, inner, name, sides, so findField has
// to wrap around its field list to find each key.
TEST(KeyedArchiverTest, RoundTripsNestedObjectsWhateverTheOrderOfKeys) {
    auto original = shape("outer", 4, shape("inner", 3));
    Ref<Error> error;
    auto back = KeyedUnarchiver::unarchivedObject<ArcShape>(bytesOf(original), &error);
    ASSERT_TRUE(back) << error->description();
    EXPECT_TRUE(back->isEqual(*original));
    // The decoded object is a new instance; equality is by fields only.
    EXPECT_NE(back, original);
    EXPECT_FALSE(back->inner->inner);  // encoded nil comes back nil
}

// A default-constructed ArcShape has an empty name, zero sides, nil inner and nil tags, which is
// exactly what the missing-key defaults of decodeString, decodeInt64 and decodeObject produce.
TEST(KeyedArchiverTest, MissingKeysReadAsNil) {
    // An object archived with no fields at all: every key is missing.
    auto empty = make<ArcShape>();
    // Tag 27 followed by the two-item array header and the text header for the eight-byte class
    // name "ArcShape".
    std::vector<std::uint8_t> bytes = {0xd8, 27, 0x82, 0x68};
    for (char c : std::string("ArcShape")) bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0xa0);  // {}
    auto back = KeyedUnarchiver::unarchivedObject<ArcShape>(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*empty));
}

// Each case archives a value, decodes it against the given set, and expects either an equal value
// or kClassNotAllowed.
TEST(KeyedArchiverTest, SecureDecodingAdmitsOnlyAllowedClasses) {
    struct Case {
        const char* what;
        Value value;
        ClassSet allowed;
        bool admitted;
    };
    const Case cases[] = {
        {"exact class", shape("s", 1), ClassSet(ArcShape::staticClass()), true},
        {"subclass of an allowed class", make<ArcSquare>(), ClassSet(ArcShape::staticClass()), true},
        {"superclass of an allowed class", shape("s", 1), ClassSet(ArcSquare::staticClass()), false},
        {"any object allows all codable classes", shape("s", 1), ClassSet(Object::staticClass()), true},
        {"string where a number is allowed", "text", ClassSet(Class::number()), false},
        {"array with allowed elements", Array{"a", "b"}, ClassSet{&Class::array(), &Class::string()}, true},
        {"array with a disallowed element", Array{"a", 1}, ClassSet{&Class::array(), &Class::string()}, false},
        {"array whose element classes were not given", Array{"a"}, ClassSet(Class::array()), false},
        {"dictionary with a disallowed key", Dictionary{{1, "a"}}, ClassSet{&Class::dictionary(), &Class::string()}, false},
        {"object inside a plist container", Array{shape("s", 1)}, kPlist, false},
        {"nil is always admitted", Value(), ClassSet(), true},
        // The inner object and the tags are checked against the classes the outer object
        // asks for, not against the caller's set.
        {"nested fields use the object's own classes", shape("o", 1, shape("i", 2)), ClassSet(ArcShape::staticClass()), true},
    };
    // Admitted cases must round-trip equal; refused ones must fail with exactly kClassNotAllowed,
    // not another error.
    for (const Case& c : cases) {
        Ref<Error> error;
        Value back = decode(c.allowed, bytesOf(c.value), &error);
        if (c.admitted) {
            EXPECT_FALSE(error) << c.what << ": " << error->description();
            EXPECT_EQ(back, c.value) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->code(), KeyedUnarchiver::kClassNotAllowed) << c.what;
        }
    }
}

// The archiver refuses ArcSecret with kNotCodable; on the decoding side readObject refuses an
// unknown class name, a class without secure coding, and Object itself, even though Object is in
// the allowed set.
TEST(KeyedArchiverTest, RefusesClassesWithoutSecureCodingOnBothSides) {
    Ref<Error> error;
    EXPECT_TRUE(KeyedArchiver::archivedData(make<ArcSecret>(), &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), KeyedUnarchiver::kNotCodable);

    // A forged archive naming the class is refused too, as is an unknown class.
    for (std::string name : {"ArcSecret", "NoSuchClass", "Object"}) {
        // The text header is 0x60 plus the name's length, so each name gets a correctly sized
        // string item.
        std::vector<std::uint8_t> bytes = {0xd8, 27, 0x82, static_cast<std::uint8_t>(0x60 + name.size())};
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0xa0);
        EXPECT_EQ(failureCode(ClassSet(Object::staticClass()), bytes), KeyedUnarchiver::kClassNotAllowed) << name;
    }
}

// The failure comes from the nested shape with sides -1, so an error raised two objects deep still
// reaches the caller as kInvalidValue.
TEST(KeyedArchiverTest, AnObjectRefusingItsFieldsFailsTheWholeDecoding) {
    EXPECT_EQ(failureCode(ClassSet(ArcShape::staticClass()), bytesOf(shape("o", 1, shape("bad", -1)))),
              KeyedUnarchiver::kInvalidValue);
}

// A shape whose inner is itself nests without end, so the archiver reaches kMaxDepth and reports
// kLimitExceeded rather than overflowing the stack.
TEST(KeyedArchiverTest, EncodingAReferenceCycleFailsInsteadOfRecursingForever) {
    auto a = shape("a", 1);
    a->inner = a;
    Ref<Error> error;
    EXPECT_TRUE(KeyedArchiver::archivedData(a, &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), KeyedUnarchiver::kLimitExceeded);
    a->inner = nullptr;  // break the cycle so the test does not leak
}

// Every proper prefix, including the empty one, must fail with some code; one extra byte after a
// complete archive must fail with kCorrupt through the trailing-bytes check in unarchivedValue.
TEST(KeyedArchiverHostileInputTest, EveryTruncationFailsCleanly) {
    const std::vector<std::uint8_t> full = bytesOf(shape("outer", 4, shape("inner", 3)));
    const ClassSet allowed(ArcShape::staticClass());
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(failureCode(allowed, prefix), 0) << "prefix of " << n << " bytes";
    }
    std::vector<std::uint8_t> trailing = full;
    trailing.push_back(0);
    EXPECT_EQ(failureCode(allowed, trailing), KeyedUnarchiver::kCorrupt);
}

// Each declared length is far larger than the bytes that follow, so the decoder must reject it
// from the header before reserving any storage.
TEST(KeyedArchiverHostileInputTest, HugeDeclaredLengthsAllocateNothing) {
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {0x9b, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x01},           // array of 2^60 items
        {0xbb, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},  // map of 2^63-1 pairs
        {0x7b, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'a'},  // 2^62-byte string
        {0x5b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},  // 2^64-1-byte data
        {0xd9, 0x01, 0x02, 0x9a, 0xff, 0xff, 0xff, 0xff},  // set of 2^32-1 members
    };
    for (const auto& input : inputs) EXPECT_EQ(failureCode(kPlist, input), KeyedUnarchiver::kCorrupt);
}

// 100000 nested one-element arrays exceed maxDepth in readArray's enter.
TEST(KeyedArchiverHostileInputTest, LimitsStopDeepNestingAndValueFloods) {
    std::vector<std::uint8_t> deep(100000, 0x81);  // [[[[…
    deep.push_back(0x01);
    EXPECT_EQ(failureCode(kPlist, deep), KeyedUnarchiver::kLimitExceeded);

    // Deeply nested objects are skipped while their fields are located: same limit.
    std::vector<std::uint8_t> deepObjects;
    // Each round appends one object whose single field "inner" holds the next object, so the
    // nesting is only seen by locateObjects' depth check.
    for (int i = 0; i < 5000; ++i) {
        for (std::uint8_t b : {0xd8, 27, 0x82, 0x68}) deepObjects.push_back(b);
        for (char c : std::string("ArcShape")) deepObjects.push_back(static_cast<std::uint8_t>(c));
        for (std::uint8_t b : {0xa1, 0x65}) deepObjects.push_back(b);
        for (char c : std::string("inner")) deepObjects.push_back(static_cast<std::uint8_t>(c));
    }
    deepObjects.push_back(0xf7);
    EXPECT_NE(failureCode(ClassSet(ArcShape::staticClass()), deepObjects), 0);

    // With maxElements 100 the 200-element array fails while counting; with maxBytes 10 the whole
    // archive is refused by size before any reading.
    ArchiveLimits limits;
    limits.maxElements = 100;
    Array many;
    for (int i = 0; i < 200; ++i) many.push_back(i);
    EXPECT_EQ(failureCode(kPlist, bytesOf(many), limits), KeyedUnarchiver::kLimitExceeded);
    limits.maxBytes = 10;
    EXPECT_EQ(failureCode(kPlist, bytesOf("a string longer than ten bytes"), limits),
              KeyedUnarchiver::kLimitExceeded);
}

TEST(KeyedArchiverHostileInputTest, MalformedItemsAreRefused) {
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {0x62, 0xc3, 0x28},                     // invalid UTF-8
        {0x63, 0xed, 0xa0, 0x80},               // encoded surrogate
        {0x7f, 0x61, 'a', 0xff},                // chunked string
        {0xff},                                 // stray break
        {0x3b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},  // integer below -2^63
        {0xd8, 99, 0x01},                       // unknown tag
        {0xd8, 37, 0x43, 1, 2, 3},              // short UUID
        {0xd8, 32, 0x63, 'a', ' ', 'b'},        // URL with a space
        {0xd8, 27, 0x81, 0x61, 'x'},            // object header of the wrong shape
        {0xa1, 0xf7, 0x01},                     // dictionary key nil
        {0xf0},                                 // unassigned simple value
        {0x1c},                                 // reserved additional information
    };
    // Decoding with Object as the allowed class means every input reaches its format check instead
    // of failing on class first.
    for (const auto& input : inputs) {
        Ref<Error> error;
        EXPECT_TRUE(decode(ClassSet(Object::staticClass()), input, &error).isNil());
        EXPECT_TRUE(error) << "input starting with " << int(input[0]);
    }
}

// Even rounds decode up to 63 random bytes; odd rounds overwrite one to four bytes of a valid
// archive. The fixed seed makes failures repeatable.
TEST(KeyedArchiverHostileInputTest, RandomAndMutatedBytesNeverCrash) {
    std::mt19937 random(20261212);
    const std::vector<std::uint8_t> seed = bytesOf(shape("outer", 4, shape("inner", 3)));
    const ClassSet allowed{&ArcShape::staticClass(), &Class::array(), &Class::string()};
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> input = seed;
        if (round % 2 == 0) {
            input.resize(random() % 64);
            for (auto& b : input) b = static_cast<std::uint8_t>(random());
        } else {
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                input[random() % input.size()] = static_cast<std::uint8_t>(random());
        }
        Ref<Error> error;
        Value v = decode(allowed, input, &error);
        // Exactly one of "nil result" and "no error" must hold, except for the single byte 0xf7,
        // which readValue maps to nil without an error.
        EXPECT_NE(v.isNil() && input != std::vector<std::uint8_t>{0xf7}, error == nullptr);
    }
}

}  // namespace
}  // namespace pf
