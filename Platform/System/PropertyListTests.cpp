/*
 * Exercises PropertyList end to end: round trips of a sample holding every writable kind in both
 * formats, refusal of values that are not property lists, and refusal of malformed, overly deep or
 * overly large documents with ReadCorrupt. Two helpers build binary documents byte by byte
 * (header, objects, offset table, trailer) to reach shapes the writer never produces, such as
 * cycles and heavily shared objects. Tests that could hang run through runIsolated with a time
 * limit, and open descriptor counts are compared before and after; file tests work inside a
 * Sandbox folder.
 */
#include "Platform/System/PropertyList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Platform/System/Encoding.h"
#include "Platform/System/SystemError.h"
#include "Platform/Foundation/Tests/IsolatedRun.h"
#define QX_DEFINE_FAILING_ALLOCATIONS
#include "Platform/Foundation/Tests/FailingAllocations.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

// "big" is 2^53+1, which a double cannot hold exactly, so it only survives if integers never pass
// through reals; the string needs XML escaping, the data holds NUL and 0xFF bytes, and both dates
// are whole seconds so the XML round trip can still compare equal.
Value sampleDocument() {
    return Value(Dictionary{
        {"string", "gr\u00fc\u00dfe \u2603 <&>"},
        {"empty", ""},
        {"int", 42},
        {"negative", -7},
        {"big", std::int64_t{9007199254740993}},
        {"real", 0.1},
        {"yes", true},
        {"no", false},
        {"date", Date(Date::kReferenceDateOffset + 123456)},
        {"old", Date(-1000)},
        {"data", Data::fromString(std::string("\0\1\2\xff", 4))},
        {"array", Array{1, "two", Array{}, Dictionary{}}},
        {"nested", Dictionary{{"deeper", Dictionary{{"key", "value"}}}}},
    });
}

TEST(PropertyListTest, RoundTripsEveryKindInBothFormats) {
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        Ref<Error> error;
        auto data = PropertyList::toData(sampleDocument(), format, &error);
        ASSERT_TRUE(data) << error->description();
        // Value-initialised to XML, so a fromData that never sets it would still fail the Binary
        // pass.
        PropertyList::Format detected{};
        auto back = PropertyList::fromData(*data, &error, &detected);
        ASSERT_TRUE(back) << error->description();
        EXPECT_EQ(*back, sampleDocument()) << back->description();
        EXPECT_EQ(detected, format);
        // Checks the boolean kind on its own, beyond whatever the equality above compares.
        EXPECT_TRUE((*back->dictionary())["yes"].number()->isBool());
    }
}

TEST(PropertyListTest, BinaryDatesKeepFractionsOnBothSidesOfTheReferenceDate) {
    // After the reference date, before 1970 with a half second, and one microsecond past a whole
    // second, the finest fraction the binary format keeps.
    for (double seconds : {Date::kReferenceDateOffset + 123456.25, -1000.5, 1e9 + 0.000001}) {
        const Value date(Date{seconds});
        auto back = PropertyList::fromData(*PropertyList::toData(date, PropertyList::Format::Binary));
        ASSERT_TRUE(back && back->date());
        EXPECT_NEAR(back->date()->timeIntervalSince1970(), seconds, 1e-6);
    }
}

TEST(PropertyListTest, RefusesValuesThatAreNotPropertyLists) {
    struct Case {
        Value value;
        const char* mentions;
    };
    // Each invalid value is paired with text its error must contain: a key path ("a.url" through a
    // nested dictionary, "[1]" for an array index), the reason, or "top level" when the value
    // itself is refused.
    const Case cases[] = {
        {Value(Dictionary{{"a", Dictionary{{"url", URL::fileURLWithPath("/x")}}}}), "a.url"},
        {Value(Array{1, Value::null()}), "[1]"},
        {Value(Dictionary{{1, "numeric key"}}), "not a string"},
        {Value(Dictionary{{"huge", std::uint64_t{1} << 63}}), "too large"},
        {Value(Set{1}), "top level"},
        {Value(), "top level"},
        {Value(std::string("nul\0inside", 10)), "NUL"},
    };
    for (const Case& c : cases) {
        Ref<Error> error;
        EXPECT_FALSE(PropertyList::isValidPropertyList(c.value));
        EXPECT_FALSE(PropertyList::toData(c.value, PropertyList::Format::XML, &error)) << c.value.description();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(PropertyList::kErrorDomain, PropertyList::InvalidValue));
        EXPECT_NE(error->localizedDescription().find(c.mentions), std::string::npos) << error->localizedDescription();
    }
}

// A binary document of `depth` arrays, each holding the next, the last holding itself
// when `cyclic`.
Data nestedBinaryArrays(std::uint32_t depth, bool cyclic) {
    std::string bytes = "bplist00";
    std::vector<std::uint32_t> offsets;
    auto bigEndian = [&](std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
    };
    // Each object is the marker byte 0xA1 (an array of one element) followed by a 4-byte
    // big-endian object reference; object i refers to object i+1.
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes += '\xA1';
        bigEndian(i + 1 < depth ? i + 1 : (cyclic ? i : 0), 4);
    }
    const std::size_t table = bytes.size();
    for (std::uint32_t offset : offsets) bigEndian(offset, 4);
    // Trailer: six zero bytes, 4-byte offset-table entries and 4-byte object references, then the
    // object count, top object 0 and the offset table's position, 8 bytes each.
    bytes += std::string(6, '\0') + "\x04\x04";
    bigEndian(depth, 8);
    bigEndian(0, 8);
    bigEndian(table, 8);
    return Data::fromString(bytes);
}

TEST(PropertyListTest, MalformedInputIsAnErrorNeverACrash) {
    const Data binary = *PropertyList::toData(sampleDocument(), PropertyList::Format::Binary);
    const Data xml = *PropertyList::toData(sampleDocument(), PropertyList::Format::XML);
    // A binary document whose dictionary key holds a NUL: libplist would abort on it.
    const Data nulKey = *base64Decode(
        "YnBsaXN0MDDUAQgKDAIJCw1RYQEAAAAAAAD8E//////////+IkAgAAAJUXNRZEN4eXpRdDNBdLAYAQAAAFFu0Q4PUWtRdggRAwMDAwMDAwMDAz0/"
        "QkQLAAAAAAABAQAAAAAAAAAQAAAAAAAAAAAAAAAAAAAARg==");
    // 100000 unclosed arrays, far past the 512-level limit and with no closing tags.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    // The truncations cut the binary sample in half and inside its fixed-size trailer, and the XML
    // in half; the hand-written XML closes the wrong tags, and &#0; puts a NUL into a key through
    // a character reference.
    const Data inputs[] = {
        Data(),
        Data::fromString("garbage"),
        Data::fromString("bplist00"),
        Data(binary.bytes(), binary.size() / 2),
        Data(binary.bytes(), binary.size() - 3),
        Data(xml.bytes(), xml.size() / 2),
        Data::fromString("<plist><dict><key>a</key><string>x</dict></plist>"),
        Data::fromString("<plist><integer>12</string></plist>"),
        Data::fromString("<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep),
        Data::fromString("<plist><dict><key>a&#0;b</key><string>x</string></dict></plist>"),
        nulKey,
        nestedBinaryArrays(200000, false),  // libplist would overflow its stack
        nestedBinaryArrays(3, true),
    };
    for (const Data& input : inputs) {
        Ref<Error> error;
        EXPECT_FALSE(PropertyList::fromData(input, &error)) << input.description();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(PropertyList::kErrorDomain, PropertyList::ReadCorrupt));
    }
}

// A binary document of `levels` arrays, each referring `fanOut` times to the next; the
// last refers to a boolean. Small, yet it stands for fanOut^levels elements.
Data sharedBinaryArrays(std::uint32_t levels, std::uint8_t fanOut) {
    std::string bytes = "bplist00";
    // Offsets are single bytes, so the document must stay under 256 bytes: with 8 levels of
    // fan-out 16 each level takes 3 + 16 = 19 bytes, giving 8 + 152 + 1 = 161.
    std::vector<std::uint8_t> offsets;
    for (std::uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<std::uint8_t>(bytes.size()));
        // Marker 0xAF is an array whose count follows as an integer object, here 0x10 (a one-byte
        // integer) holding fanOut; then fanOut one-byte references to object i+1.
        bytes += "\xAF\x10";
        bytes += static_cast<char>(fanOut);
        bytes += std::string(fanOut, static_cast<char>(i + 1));
    }
    offsets.push_back(static_cast<std::uint8_t>(bytes.size()));
    bytes += '\x09';  // true
    const std::size_t table = bytes.size();
    for (std::uint8_t offset : offsets) bytes += static_cast<char>(offset);
    // One-byte offsets and references; the object count is the levels plus the boolean.
    bytes += std::string(6, '\0') + "\x01\x01";
    for (std::uint64_t field : {std::uint64_t{offsets.size()}, std::uint64_t{0}, std::uint64_t{table}}) {
        for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(field >> shift);
    }
    return Data::fromString(bytes);
}

TEST(PropertyListTest, DocumentsStandingForTooManyElementsAreRefusedBeforeTheyAreBuilt) {
    // Counted before the isolated runs and compared after them, so a parse that leaks a descriptor
    // fails the test.
    const std::size_t descriptors = testing::openDescriptorCount();
    std::string manyElements = "<plist><array>";
    // 2^20+1 booleans plus the enclosing array exceed the 2^20 element bound by two.
    for (int i = 0; i < (1 << 20) + 1; ++i) manyElements += "<true/>";
    manyElements += "</array></plist>";
    const Data inputs[] = {
        sharedBinaryArrays(8, 16),  // ~200 bytes, 16^8 elements once references are followed
        Data::fromString(manyElements),
    };
    for (const Data& input : inputs) {
        // The 60-second limit turns a parser that tries to build all 16^8 elements into a failed
        // `finished` check instead of a hung test.
        const testing::IsolatedOutcome outcome = testing::runIsolated([&] {
            Ref<Error> error;
            const bool refused = !PropertyList::fromData(input, &error) && error &&
                                 error->is(PropertyList::kErrorDomain, PropertyList::ReadCorrupt);
            return refused ? 1 : 0;
        }, std::chrono::seconds(60));
        ASSERT_TRUE(outcome.finished) << "parsing a document of " << input.size() << " bytes hung or died";
        EXPECT_EQ(outcome.result, 1) << input.size() << " bytes";
    }
    EXPECT_EQ(testing::openDescriptorCount(), descriptors);

    // Sharing within the bound is fine: 4^4 booleans.
    const auto shared = PropertyList::fromData(sharedBinaryArrays(4, 4));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->array()->size(), 4u);
}

TEST(PropertyListTest, ReadingSomethingOtherThanARegularFileFailsAtOnce) {
    test::Sandbox sandbox;
    const std::string fifo = sandbox.path("Info.plist");
    // Opening a FIFO for reading blocks until a writer appears, hence the time limit around
    // readFile.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::size_t descriptors = testing::openDescriptorCount();
    const testing::IsolatedOutcome outcome = testing::runIsolated([&] {
        Ref<Error> error;
        return !PropertyList::readFile(fifo, &error) && error && error->is(kPOSIXErrorDomain, EINVAL) ? 1 : 0;
    }, std::chrono::seconds(30));
    ASSERT_TRUE(outcome.finished) << "reading a FIFO blocked";
    EXPECT_EQ(outcome.result, 1);

    Ref<Error> error;
    // The sandbox folder itself: a directory must fail with EISDIR.
    EXPECT_FALSE(PropertyList::readFile(sandbox.path(""), &error));
    EXPECT_TRUE(error && error->is(kPOSIXErrorDomain, EISDIR));
    EXPECT_EQ(testing::openDescriptorCount(), descriptors);
}

TEST(PropertyListTest, RunningOutOfMemoryAnywhereIsAnError) {
    test::Sandbox sandbox;
    const std::string path = sandbox.path("doc.plist");
    const Value sample = sampleDocument();
    // Gives the readFile pass at the end a document to read.
    ASSERT_TRUE(PropertyList::writeFile(sample, path, PropertyList::Format::XML));
    for (const auto format : {PropertyList::Format::Binary, PropertyList::Format::XML}) {
        const Data document = *PropertyList::toData(sample, format);
        // Each call must either return exactly the expected result or report an error, and no
        // exception may escape the lambda.
        EXPECT_EQ(testing::escapedExceptions([&] {
                      Ref<Error> error;
                      const auto value = PropertyList::fromData(document, &error);
                      EXPECT_TRUE(value ? *value == sample : error != nullptr);
                  }),
                  0);
        EXPECT_EQ(testing::escapedExceptions([&] {
                      Ref<Error> error;
                      const auto data = PropertyList::toData(sample, format, &error);
                      EXPECT_TRUE(data ? *data == document : error != nullptr);
                  }),
                  0);
    }
    EXPECT_EQ(testing::escapedExceptions([&] {
                  Ref<Error> error;
                  EXPECT_TRUE(PropertyList::readFile(path, &error) || error);
              }),
              0);
}

TEST(PropertyListTest, ModeratelyNestedBinaryDocumentsStillParse) {
    Value nested = Value(Array{});
    // Each level wraps the previous array with its index: 101 arrays deep, under the 512-level
    // limit, so it must parse.
    for (int i = 0; i < 100; ++i) nested = Value(Array{nested, i});
    auto data = PropertyList::toData(nested, PropertyList::Format::Binary);
    ASSERT_TRUE(data);
    EXPECT_EQ(PropertyList::fromData(*data), nested);
}

TEST(PropertyListTest, FilesAreWrittenWholeAndErrorsNameThem) {
    test::Sandbox sandbox;
    const std::string path = sandbox.path("doc.plist");
    Ref<Error> error;
    ASSERT_TRUE(PropertyList::writeFile(sampleDocument(), path, PropertyList::Format::Binary, &error));
    EXPECT_EQ(PropertyList::readFile(path), sampleDocument());

    EXPECT_FALSE(PropertyList::writeFile(Value(Array{Value::null()}), path, PropertyList::Format::XML, &error));
    EXPECT_EQ(PropertyList::readFile(path), sampleDocument());  // a refused value changes nothing

    // The temporary ofstream truncates the file, writes an unclosed document and closes at the end
    // of the statement.
    std::ofstream(path) << "<plist><dict>";
    EXPECT_FALSE(PropertyList::readFile(path, &error));
    EXPECT_TRUE(error->is(PropertyList::kErrorDomain, PropertyList::ReadCorrupt));
    EXPECT_EQ(error->userInfo()[ErrorKey::FilePath], Value(path));
    // A missing file reports the POSIX ENOENT error rather than ReadCorrupt.
    EXPECT_FALSE(PropertyList::readFile(sandbox.path("missing.plist"), &error));
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
}

}  // namespace
}  // namespace pf
