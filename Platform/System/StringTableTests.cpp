/*
 * Exercises StringTable through parse and readFile. It covers the text form with every escape and
 * entry shape, UTF-16 in both byte orders, and property lists. It also covers refusals that name
 * the problem, failing allocations, and a FIFO given as a file. lookup turns a missing key into a
 * visible marker, and utf16 builds UTF-16 bytes behind a byte-order mark.
 */
#include "Platform/System/StringTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/Tests/FailingAllocations.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/PropertyList.h"

namespace pf {
namespace {

std::string lookup(const StringTable& table, std::string_view key) {
    const std::string* text = table.find(key);
    return text ? *text : "<none>";
}

// Writes the mark first, then each 16-bit unit, high byte first when big-endian; surrogate pairs
// come from the u16 literal itself.
Data utf16(std::u16string_view text, bool bigEndian) {
    std::vector<std::uint8_t> bytes = bigEndian ? std::vector<std::uint8_t>{0xFE, 0xFF} : std::vector<std::uint8_t>{0xFF, 0xFE};
    for (char16_t unit : text) {
        const auto high = static_cast<std::uint8_t>(unit >> 8), low = static_cast<std::uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return Data(std::move(bytes));
}

TEST(StringTableTest, ParsesTheTextForm) {
    const char* text = R"(/* A comment
   over lines */
"plain" = "Plain text";
// line comment
"escapes" = "tab\tnewline\nquote\"backslash\\ apostrophe\' octal\101 unicode\U00e9\u2603 pair\UD83D\UDE00";
key_only;
unquoted.key = "value";
"spaced"   =
    "across lines" ;
"duplicate" = "first";
"duplicate" = "second";
"empty" = "";
)";
    Ref<Error> error;
    // Prefixed with the UTF-8 byte-order mark, which must be dropped before the first comment is
    // seen.
    auto table = StringTable::parse(Data::fromString(std::string("\xEF\xBB\xBF") + text), &error);
    ASSERT_TRUE(table) << error->description();
    EXPECT_EQ(lookup(*table, "plain"), "Plain text");
    // \101 is 'A', \U00e9 is é, and \UD83D\UDE00 joins into U+1F600.
    EXPECT_EQ(lookup(*table, "escapes"),
              "tab\tnewline\nquote\"backslash\\ apostrophe' octalA unicode\u00e9\u2603 pair\U0001F600");
    EXPECT_EQ(lookup(*table, "key_only"), "key_only");
    EXPECT_EQ(lookup(*table, "unquoted.key"), "value");
    EXPECT_EQ(lookup(*table, "spaced"), "across lines");
    EXPECT_EQ(lookup(*table, "duplicate"), "second");
    EXPECT_EQ(lookup(*table, "empty"), "");
    EXPECT_EQ(lookup(*table, "absent"), "<none>");
    // Seven distinct keys, because the duplicate counts once.
    EXPECT_EQ(table->size(), 7u);
}

TEST(StringTableTest, ReadsUTF16AndPropertyListTables) {
    for (bool bigEndian : {false, true}) {
        auto table = StringTable::parse(utf16(u"\"gr\u00fc\u00df\" = \"\u2603 \U0001F600\";", bigEndian));
        ASSERT_TRUE(table);
        EXPECT_EQ(lookup(*table, "gr\u00fc\u00df"), "\u2603 \U0001F600");
    }
    auto plist = PropertyList::toData(Value(Dictionary{{"k", "v"}}), PropertyList::Format::Binary);
    auto table = StringTable::parse(*plist);
    ASSERT_TRUE(table);
    EXPECT_EQ(lookup(*table, "k"), "v");
    // A dictionary holding a number instead of a string is refused whole.
    EXPECT_FALSE(StringTable::parse(*PropertyList::toData(Value(Dictionary{{"k", 1}}), PropertyList::Format::XML)));
}

TEST(StringTableTest, RefusesMalformedTablesWithTheLine) {
    struct Case {
        std::string text;
        const char* problem;
    };
    const Case cases[] = {
        {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", "line 3"},
        {"\"a\" = \"unterminated;\n", "unterminated string"},
        {"/* never closed", "unterminated comment"},
        {"\"a\" = ;", "expected a string"},
        {"\"a\" = \"\\UD83D\";", "lone surrogate"},
        {"\"a\" = \"\\U12G4\";", "bad \\U escape"},
    };
    for (const Case& c : cases) {
        Ref<Error> error;
        EXPECT_FALSE(StringTable::parse(Data::fromString(c.text), &error)) << c.text;
        ASSERT_TRUE(error);
        EXPECT_NE(error->localizedDescription().find(c.problem), std::string::npos) << error->localizedDescription();
    }
    // A lone high surrogate at the end of UTF-16 is refused, since no low half follows.
    EXPECT_FALSE(StringTable::parse(utf16(u"\xD800", false)));
}

TEST(StringTableTest, RunningOutOfMemoryAnywhereIsAnError) {
    const Data text = Data::fromString("/* c */ \"greeting\" = \"Hello \\U00e9\";\n\"key\";\nplain = \"value\";\n");
    const Data plist = *PropertyList::toData(Value(Dictionary{{"a", "b"}, {"c", "d"}}), PropertyList::Format::Binary);
    for (const Data& input : {text, plist}) {
        // The callback accepts either outcome, a table of at least two entries or an error. The
        // result of escapedExceptions must be 0.
        EXPECT_EQ(testing::escapedExceptions([&] {
                      Ref<Error> error;
                      const auto table = StringTable::parse(input, &error);
                      EXPECT_TRUE(table ? table->size() >= 2 : error != nullptr);
                  }),
                  0);
    }
}

TEST(StringTableTest, AFIFOWhereATableBelongsIsRefusedAtOnce) {
    // Nobody writes into the FIFO: reading it like a file would wait forever.
    test::Sandbox sandbox;
    const std::string fifo = sandbox.path("Localizable.strings");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Ref<Error> error;
    EXPECT_FALSE(StringTable::readFile(fifo, &error));
    ASSERT_TRUE(error);
    // The refusal is EINVAL in the POSIX domain, returned without waiting for a writer.
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EINVAL)) << error->description();
    EXPECT_FALSE(readFileContents(fifo, &error));
    EXPECT_FALSE(readFileContents("/dev/zero", &error, 1 << 20));  // a device is no file either
}

}  // namespace
}  // namespace pf
