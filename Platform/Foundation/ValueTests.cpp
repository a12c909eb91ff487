/*
 * Checks the value model with GoogleTest: that numbers compare by value across bool, signed,
 * unsigned and floating representations, that equal values hash alike in every kind, that
 * collections copy independently and keep or ignore order as their kind requires, and the exact
 * text that descriptions produce. It also covers UUID parsing and generation, URL parsing and path
 * editing with percent escapes, and how Date holds extreme or NaN seconds.
 */
#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Error.h"

namespace pf {
namespace {

// Every pair is checked in both directions, since equality across representations must be
// symmetric.
TEST(NumberTest, ComparesByValueAcrossRepresentations) {
    struct Case {
        Number a, b;
        bool equal;
    };
    // 2^64-1 has no exact double; the nearest double is 2^64, so comparing through doubles would
    // wrongly call the second case equal.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    // The 2^53+1 row checks the same trap for signed integers, and the NaN row expects two NaNs to
    // count as equal numbers.
    const Case cases[] = {
        {Number(true), Number(1), true},
        {Number(false), Number(0.0), true},
        {Number(1), Number(1u), true},
        {Number(1), Number(1.0), true},
        {Number(-1), Number(static_cast<std::uint64_t>(-1)), false},  // -1 vs 2^64-1
        {Number(big), Number(18446744073709551616.0), false},          // 2^64-1 vs 2^64
        {Number(std::int64_t{9007199254740993}), Number(9007199254740992.0), false},
        {Number(0.5), Number(0), false},
        {Number(-0.0), Number(0), true},
        {Number(std::nan("")), Number(std::nan("")), true},
    };
    // Hashes are compared only for equal pairs, since unequal numbers may share a hash.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.description() << " vs " << c.a.description();
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.description();
        }
    }
    // Ordering must hold across signedness: -1 sorts below unsigned 0, and 2^64-1 sorts above -5
    // without wrapping.
    EXPECT_TRUE(Number(-1).compare(Number(0u)) < 0);
    EXPECT_TRUE(Number(2.5).compare(Number(2)) > 0);
    EXPECT_TRUE(Number(big).compare(Number(-5)) > 0);
}

TEST(NumberTest, ConvertsAndDescribes) {
    // Conversion truncates toward zero, clamps 1e300 to the int64 maximum and turns a negative
    // value into 0 when read as unsigned.
    EXPECT_EQ(Number(3.9).int64Value(), 3);
    EXPECT_EQ(Number(-3.9).int64Value(), -3);
    EXPECT_EQ(Number(1e300).int64Value(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Number(-7).uint64Value(), 0u);
    EXPECT_EQ(Number(true).description(), "1");
    EXPECT_EQ(Number(0.3).description(), "0.3");
    EXPECT_EQ(Number(-42).description(), "-42");
    EXPECT_EQ(Number(std::numeric_limits<std::uint64_t>::max()).description(), "18446744073709551615");
}

// Nil is the absence of a value and the placeholder is a stored value; they differ in equality,
// description and class.
TEST(ValueTest, NilAndNullAreDistinct) {
    Value nil;
    Value null = Value::null();
    EXPECT_TRUE(nil.isNil());
    EXPECT_FALSE(null.isNil());
    EXPECT_NE(nil, null);
    EXPECT_TRUE(null.nonNull().isNil());
    EXPECT_EQ(nil.description(), "(null)");
    EXPECT_EQ(null.description(), "<null>");
    EXPECT_EQ(nil.valueClass(), nullptr);
    EXPECT_EQ(null.valueClass(), &Class::null());
}

// Twelve values of every kind go into a hash set; only the three equal numbers may merge.
TEST(ValueTest, EqualValuesHashEquallyAcrossKinds) {
    const Value values[] = {
        Value(1),
        Value(1.0),
        Value(true),
        Value("a"),
        Value(Data::fromString("a")),
        Value(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value()),
        Value(URL::fromString("https://example.com/a").value()),
        Value(Date(5)),
        Value(Array{1, "x"}),
        Value(Set{1, "x"}),
        Value(Dictionary{{"k", 1}}),
        Value::null(),
    };
    std::unordered_set<Value, ValueHash> set(std::begin(values), std::end(values));
    // Twelve entries minus the two duplicates of 1 leave 10.
    EXPECT_EQ(set.size(), 10u);  // 1, 1.0 and true are one number
    EXPECT_EQ(Value("a"), Value(std::string("a")));
    // The same bytes as a string and as data are still different kinds, so they are unequal.
    EXPECT_NE(Value("a"), Value(Data::fromString("a")));
    EXPECT_NE(Value(1), Value("1"));
}

// Two errors built alike are separate objects; they are equal only through isEqual, and their
// hashes must match for hashed containers.
TEST(ValueTest, ObjectsCompareWithIsEqual) {
    Ref<Error> a = Error::make("d", 1, Dictionary{{"k", "v"}});
    Ref<Error> b = Error::make("d", 1, Dictionary{{"k", "v"}});
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_EQ(Value(a).hash(), Value(b).hash());
    EXPECT_NE(Value(a), Value(Error::make("d", 2)));
    EXPECT_TRUE(Value(a).isKindOfClass(Object::staticClass()));
    EXPECT_EQ(Value(a).objectAs<Error>(), a);
    // A null reference becomes nil instead of an object value.
    EXPECT_TRUE(Value(Ref<Error>()).isNil());
}

// Changing a copy must leave the original untouched.
TEST(CollectionTest, CopiesAreIndependent) {
    Array a{1, 2};
    Array b = a;
    b.push_back(3);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 3u);

    Dictionary d{{"k", 1}};
    Dictionary e = d;
    e.set("k", 2);
    EXPECT_EQ(d["k"], Value(1));
    EXPECT_EQ(e["k"], Value(2));
}

// Forty keys "0" to "39" are added; replacing "7" must keep its place, removing "3" leaves 39
// keys, and setting nil on an absent key changes nothing.
TEST(CollectionTest, DictionaryKeepsInsertionOrderAndFindsAtEverySize) {
    Dictionary d;
    for (int i = 0; i < 40; ++i) d.set(std::to_string(i), i);
    d.set("7", "seven");           // replacing keeps the position
    EXPECT_TRUE(d.remove(Value("3")));
    d.set("nothing", Value());     // nil removes (absent here)
    EXPECT_EQ(d.size(), 39u);
    int expected = 0;
    for (const auto& [key, value] : d) {
        // The removed key "3" is skipped, so the rest must come back in insertion order.
        if (expected == 3) ++expected;
        EXPECT_EQ(key, Value(std::to_string(expected)));
        ++expected;
    }
    EXPECT_EQ(d["7"], Value("seven"));
    EXPECT_EQ(d[Value("39")], Value(39));
    // The removed key is not found through the string_view lookup either.
    EXPECT_EQ(d.find(std::string_view("3")), nullptr);
    EXPECT_TRUE(d["missing"].isNil());
    // A key stored as 1.0 is found with the integer 1, because keys use the value equality of
    // numbers.
    d.set(Value(1.0), "number key");
    EXPECT_EQ(d[Value(1)], Value("number key"));  // numeric keys compare by value
}

// 1.0 equals 1, so b keeps three members and equals a whatever order they were written in.
TEST(CollectionTest, SetsAndDictionariesCompareWithoutOrder) {
    Set a{1, 2, 3};
    Set b{3, 2, 1, 1.0};
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(b.remove(2));
    EXPECT_FALSE(b.contains(2));
    EXPECT_NE(a, b);

    Dictionary x{{"a", 1}, {"b", 2}};
    Dictionary y{{"b", 2}, {"a", 1}};
    EXPECT_EQ(x, y);
    EXPECT_EQ(x.hash(), y.hash());
    // Arrays keep order, so the same members in another order are unequal.
    EXPECT_NE(Array({1, 2}), Array({2, 1}));
}

// Nested levels are indented by four spaces each; "two words" is quoted for its space, and x is
// not.
TEST(ValueTest, DescribesCollectionsInPropertyListStyle) {
    Value v(Dictionary{{"name", "two words"}, {"list", Array{1, "x"}}});
    EXPECT_EQ(v.description(),
              "{\n"
              "    name = \"two words\";\n"
              "    list = (\n"
              "        1,\n"
              "        x\n"
              "    );\n"
              "}");
    // At the top level a string prints bare even with spaces.
    EXPECT_EQ(Value("top level stays bare").description(), "top level stays bare");
    EXPECT_EQ(Value(Data::fromString("\x01\x02")).description(), "{length = 2, bytes = 0x0102}");
}

// Lower-case input parses and prints upper case; the rejected inputs are empty, missing hyphens, a
// non-hex digit, and a misplaced hyphen.
TEST(UUIDTest, ParsesPrintsAndGeneratesVersion4) {
    auto uuid = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
    // Two random identifiers are expected to differ; the high nibble of byte 6 must be 4 and the
    // top two bits of byte 8 must be 10.
    UUID a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.bytes()[8] & 0xc0, 0x80);
}

// The path is percent-decoded, so %20 becomes a space, and the last component and extension come
// from the decoded path.
TEST(URLTest, SplitsComponents) {
    auto url = URL::fromString("https://user@example.com:8443/a/b%20c.zip?x=1#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b c.zip");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "b c.zip");
    EXPECT_EQ(url->pathExtension(), "zip");

    // An IPv6 host keeps its brackets, and the port after them is still read.
    auto ipv6 = URL::fromString("http://[::1]:80/");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host(), "[::1]");
    EXPECT_EQ(ipv6->port(), 80);

    // The rejected inputs are empty text, a space, a port above 65535, a port with a letter, an
    // unclosed bracket, a control byte, and raw non-ASCII bytes in the host.
    for (const char* bad : {"", "http://a b", "http://host:99999/", "http://host:8x/", "http://[::1/",
                            "http://ex\x01ample.com/", "http://caf\xc3\xa9.com/"}) {
        EXPECT_FALSE(URL::fromString(bad)) << bad;
    }
    // Text that cannot start a scheme still parses, as a URL with an empty scheme.
    auto relative = URL::fromString("1http://x");  // a digit cannot start a scheme
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "");
}

TEST(URLTest, FileURLsRoundTripPathsAndEditComponents) {
    // Marking the path as a directory adds a trailing slash, and spaces are escaped as %20; path()
    // decodes again and drops that slash.
    URL file = URL::fileURLWithPath("/tmp/My Apps/Quorix.app", true);
    EXPECT_EQ(file.absoluteString(), "file:///tmp/My%20Apps/Quorix.app/");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_TRUE(file.hasDirectoryPath());
    EXPECT_EQ(file.path(), "/tmp/My Apps/Quorix.app");
    EXPECT_EQ(file.byAppendingPathComponent("Contents").path(), "/tmp/My Apps/Quorix.app/Contents");
    EXPECT_EQ(file.byDeletingLastPathComponent().path(), "/tmp/My Apps");
    EXPECT_EQ(file.byDeletingPathExtension().path(), "/tmp/My Apps/Quorix");
    EXPECT_EQ(URL::fileURLWithPath("/a/b").byAppendingPathExtension("zip").path(), "/a/b.zip");
    EXPECT_EQ(URL::fileURLWithPath("/").path(), "/");
    // Characters that have meaning in a URL (#, ? and %) must survive the round trip through a
    // file URL.
    EXPECT_EQ(URL::fileURLWithPath("/odd#?%name").path(), "/odd#?%name");
}

// Deleting the extension must cope with escaped dots, escaped slashes, stray percent signs and
// hidden names, and keep the query and fragment; the result never has an extension left.
TEST(URLTest, DeletingThePathExtensionCopesWithAnyEncoding) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"file:///a/b.txt", "file:///a/b"},
        {"file:///a/b.d/", "file:///a/b/"},
        {"file:///a/b%2Ec", "file:///a/b"},        // the dot itself encoded
        {"file:///a/%C3%A9.t%78t", "file:///a/%C3%A9"},
        {"file:///a/b%c3%a9.txt", "file:///a/b%c3%a9"},  // lower-case escapes stay as written
        {"a.%", "a"},                             // a stray '%' in the extension
        {"a.b%", "a"},
        {"x/.%2", "x/.%2"},                       // a hidden name has no extension
        {"file:///a.b/c", "file:///a.b/c"},
        {"file:///a/b%2Fc.d", "file:///a/b%2Fc"},
        {"file:///", "file:///"},
        {"%", "%"},
        {"http://h/p.q?x.y#z.w", "http://h/p?x.y#z.w"},
    };
    for (const Case& c : cases) {
        const auto url = URL::fromString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->byDeletingPathExtension().absoluteString(), c.expected) << c.url;
        EXPECT_EQ(url->byDeletingPathExtension().pathExtension(), "") << c.url;
    }
}

// Out-of-range seconds must clamp near the clock's limits (within 100 years of 366 days) rather
// than wrap, and NaN reads as time 0 yet describes as an invalid date.
TEST(DateTest, HostileSecondsAreHeldInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto clockMax = std::chrono::system_clock::time_point::max();
    const auto clockMin = std::chrono::system_clock::time_point::min();
    const auto tolerance = std::chrono::hours(24 * 366);
    for (double seconds : {1e300, inf, 9.3e9}) {
        EXPECT_GT(Date(seconds).timePoint(), clockMax - tolerance * 100) << seconds;
        // A clamped date must not fall back to the epoch.
        EXPECT_NE(Date(seconds).description(), Date(0).description()) << seconds;
    }
    for (double seconds : {-1e300, -inf, -9.3e9}) {
        EXPECT_LT(Date(seconds).timePoint(), clockMin + tolerance * 100) << seconds;
    }
    EXPECT_EQ(Date(std::nan("")).timePoint(), Date(0).timePoint());
    EXPECT_EQ(Date(std::nan("")).description(), "(invalid date)");
    EXPECT_NE(Date(1e300).description(), Date(-1e300).description());
}

TEST(DateTest, DescribesInUTC) {
    EXPECT_EQ(Date(0).description(), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(Date(Date::kReferenceDateOffset).description(), "2001-01-01 00:00:00 +0000");
    EXPECT_DOUBLE_EQ(Date(Date::kReferenceDateOffset + 1.5).timeIntervalSinceReferenceDate(), 1.5);
}

}  // namespace
}  // namespace pf
