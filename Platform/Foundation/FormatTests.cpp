/*
 * Checks pf::format against expected strings and against C's snprintf. Most tests build Row pairs
 * of actual and expected output and compare them all with expectRows, so one failing row does not
 * hide the rest. The printf-matching tests run every spec against every value through printed,
 * which uses snprintf as the reference. Other tests cover descriptions, pointers, integer widths,
 * mismatched or missing arguments, field-size clamping, and UTF-8-safe precision.
 */
#include "Platform/Foundation/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace pf {
namespace {

// One case: the formatted output and the string it must equal.
struct Row {
    std::string actual;
    std::string expected;
};

// The row index is attached to each failure, because rows carry no names.
void expectRows(const std::vector<Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].actual, rows[i].expected) << "row " << i;
}

// A fixed UUID, parsed and dereferenced at startup, whose %@ output must be its string form.
const UUID kEnvironmentID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

const void* address(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

// The message, key and wire formats the framework uses, with the arguments it gives them.
TEST(Format, FrameworkFormats) {
    const URL endpoint = *URL::fromString("https://api.quorix.test/v1");
    const Value statsdLine("quorix.install.started:1|c");
    // uint8_t arguments are unsigned with size 1, so %02x prints two hex digits for each byte.
    const std::uint8_t mac[] = {0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6};
    expectRows({
        {format("Did fail to cast %@ to %@", endpoint, "AFXApp"),
         "Did fail to cast https://api.quorix.test/v1 to AFXApp"},
        {format("Invalid parameter not satisfying: %@", "nil != value"),
         "Invalid parameter not satisfying: nil != value"},
        {format("Environment(%@) Service ID", kEnvironmentID),
         "Environment(E621E1F8-C36C-495A-93FC-0C247A3E6E5F) Service ID"},
        {format("%@-%@", format("%lu", std::size_t{9876543210}), "LastAppsRefreshDate"),
         "9876543210-LastAppsRefreshDate"},
        {format("%lu", std::numeric_limits<std::size_t>::max()), "18446744073709551615"},
        {format("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]),
         "00:1b:63:84:45:e6"},
        {format("Unknown (type = %d, subtype = %d)", 7, -2), "Unknown (type = 7, subtype = -2)"},
        {format("%ld.%ld.%ld", 13L, 6L, 1L), "13.6.1"},
        {format("%@.%@:%ld|c|@%.2f", "quorix", "install.started", 1L, 0.5),
         "quorix.install.started:1|c|@0.50"},
        {format("%@.%@:%ld|ms", "quorix", "download", 1234L), "quorix.download:1234|ms"},
        {format("%d - %s", 404, "Not Found"), "404 - Not Found"},
        {format("Did fail to send statsd: %@ with error %li", statsdLine, 61L),
         "Did fail to send statsd: quorix.install.started:1|c with error 61"},
        {format("Environment <%p> (%@ at %@)", address(0x7f00beef), "Production", endpoint),
         "Environment <0x7f00beef> (Production at https://api.quorix.test/v1)"},
        {format("%p%@%lu", address(0xabc), "Proactor", 42UL), "0xabcProactor42"},
        {format("%lld", std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {format("Undefined-%d", -1), "Undefined--1"},
        {format("This method is no available %s", "installApp"), "This method is no available installApp"},
        {format("<%@> ", "installer"), "<installer> "},
        {format("0.%@", Value(5)), "0.5"},
        {format("%.0f", 2.5), "2"},
        {format("%.0f", 0.6), "1"},
        {format("v=1&tid=%@&an=%@&av=%@&cid=%@", "UA-1234-5", "Installer", "1.2.3", kEnvironmentID),
         "v=1&tid=UA-1234-5&an=Installer&av=1.2.3&cid=E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {format("%@/%@ (Macintosh; Intel Mac OS X %ld_%ld_%ld)", "Quorix", "1.0", 10L, 15L, 7L),
         "Quorix/1.0 (Macintosh; Intel Mac OS X 10_15_7)"},
    });
}

// Reference output from the C library. The 512-byte buffer exceeds the longest output of any spec
// and value below.
template <class T>
std::string printed(const char* spec, T value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, spec, value);
    return buffer;
}

// Where argument and conversion agree, the output is exactly what C's printf writes.
TEST(Format, IntegersMatchPrintf) {
    // Each spec is checked against every value, covering flags, width, precision, '#' with zero
    // values, and INT_MIN negation.
    const char* specs[] = {"%d",   "%5d",  "%-5d|", "%05d", "%+d",  "% d",   "%.3d", "%8.3d",
                           "%-+8.3d|", "%.0d", "%i",   "%x",   "%#x",  "%08x", "%#08x", "%X",
                           "%#X",  "%o",   "%#o",  "%#.0o", "%u",  "%+u",  "%-#10x|"};
    const int values[] = {0, 1, -1, 42, -42, 255, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (const char* spec : specs) {
        for (int value : values) EXPECT_EQ(format(spec, value), printed(spec, value)) << spec << " " << value;
    }
    // 64-bit extremes check the unsigned negation of INT64_MIN and the wrap of -1 at 8 bytes.
    const long long wide[] = {0, -1, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()};
    for (const char* spec : {"%lld", "%llx", "%llu", "%#llo", "%+020lld"}) {
        for (long long value : wide) EXPECT_EQ(format(spec, value), printed(spec, value)) << spec << " " << value;
    }
}

TEST(Format, FloatsMatchPrintf) {
    const char* specs[] = {"%f",    "%.0f",  "%.2f", "%10.3f", "%-10.3f|", "%+f",  "% f",  "%010.2f",
                           "%#.0f", "%e",    "%.3e", "%E",     "%#.0e",    "%g",   "%.3g", "%#g",
                           "%#.3g", "%G",    "%.0g", "%a",     "%.2a",     "%A",   "%+.1e", "%010f",
                           "%-12g|", "%.10f", "%.17g"};
    // Includes -0.0, subnormal-range and huge magnitudes, exact halves and non-finite values, so
    // rounding, the sign of zero and "inf"/"nan" are all compared with C.
    const double values[] = {0.0,    -0.0,  1.5,   2.5,    -3.14159, 1e-5,     123456789.0, 1e100,
                             0.0001, 1e-300, 0.1,  998.25, 100000.0, 1234567.0, INFINITY,  -INFINITY,
                             NAN};
    for (const char* spec : specs) {
        for (double value : values) EXPECT_EQ(format(spec, value), printed(spec, value)) << spec << " " << value;
    }
    // Rounding up into the next exponent keeps the '#' zeros (glibc's printf drops them here).
    EXPECT_EQ(format("%#.3g", 999.995), "1.00e+03");
}

TEST(Format, StringsMatchPrintf) {
    for (const char* spec : {"%s", "%10s", "%-10s|", "%.2s", "%10.2s", "%-6.3s|", "%.0s"}) {
        for (const char* value : {"", "a", "quorix", "longer than ten"})
            EXPECT_EQ(format(spec, value), printed(spec, value)) << spec << " " << value;
    }
}

// It has only description(), so it is Describable and prints by value or through a pointer.
struct Described {
    std::string description() const { return "described!"; }
};

// %@ of everything that can be described, and what nil prints.
TEST(Format, DescriptionsOfArguments) {
    const Ref<Error> error = Error::make("com.quorix.test", 7, "Broken");
    const Ref<Error> noError;
    const Error* rawError = error.get();
    const Described described;
    const std::string text = "owned";
    const char* nullText = nullptr;
    expectRows({
        {format("%@", error), error->description()},
        {format("%@", *error), error->description()},
        {format("%@", rawError), error->description()},
        {format("%@", Value(error)), error->description()},
        {format("%@|%@|%@", noError, nullptr, Value()), "(null)|(null)|(null)"},
        {format("%@", Value::null()), "<null>"},
        {format("%@", Value(Array{Value(1), Value("two words")})), Value(Array{Value(1), Value("two words")}).description()},
        {format("%@ %@", described, &described), "described! described!"},
        {format("%@ %@ %@", text, std::string_view("view"), nullText), "owned view (null)"},
        {format("%@ %@ %@ %@", 42, -7L, 2.5, true), "42 -7 2.5 1"},
        {format("%@ %@", 0.1, Value(1e100)), "0.1 1e+100"},
        {format("%@", Error::staticClass()), "Error"},
        {format("%s|%s", nullText, text), "(null)|owned"},
    });
}

TEST(Format, Pointers) {
    const Ref<Error> error = Error::make("d", 1, "x");
    char hex[32];
    // The expected text comes from C's %p, so the hex spelling must agree for nonzero addresses.
    std::snprintf(hex, sizeof hex, "%p", static_cast<const void*>(error.get()));
    expectRows({
        {format("%p", nullptr), "0x0"},
        {format("%p", Ref<Error>()), "0x0"},
        {format("%p", error), hex},
        {format("%p", Value(error)), hex},
        {format("[%10p]", address(0xff)), "[      0xff]"},
        {format("[%-6p]", address(0xff)), "[0xff  ]"},
    });
}

// The uint8_t underlying type makes enum values unsigned, so Second prints 200.
enum class Kind : std::uint8_t { First = 1, Second = 200 };

// Integers print their value; only a negative number shown unsigned wraps, at the width
// of its own type. hh and h narrow as in C.
TEST(Format, IntegerWidths) {
    expectRows({
        {format("%x %x %x", std::int8_t{-1}, std::int16_t{-1}, -1), "ff ffff ffffffff"},
        {format("%lu %u", -1, std::int64_t{-1}), "4294967295 18446744073709551615"},
        {format("%d %u", 5000000000LL, 5000000000ULL), "5000000000 5000000000"},
        {format("%hhx %hd %hhu", 0x1ff, 70000, -1), "ff 4464 255"},
        {format("%d %d", Kind::Second, true), "200 1"},
        {format("%c%c%c", 'Q', 0xe9, 0x1f600), "Q\xc3\xa9\xf0\x9f\x98\x80"},
        {format("[%3c]", 'x'), "[  x]"},
        {format("%zu %jd %td %qd", std::size_t{3}, std::intmax_t{-4}, std::ptrdiff_t{5}, 6LL), "3 -4 5 6"},
    });
}

// Mismatched or missing arguments never misbehave.
TEST(Format, LenientWithMismatches) {
    const Ref<Error> error = Error::make("d", 1, "x");
    expectRows({
        {format("%d and %5ld", "text", std::string("ab")), "text and    ab"},
        {format("%d", Value(12)), "12"},
        {format("%d %u", 3.99, -2.5), "3 18446744073709551614"},
        {format("%.1f %e", 3, 2u), "3.0 2.000000e+00"},
        {format("%f", "nan?"), "nan?"},
        {format("%s", 17), "17"},
        {format("%x", error), error->description()},
        {format("%d + %d = %d", 1, 1), "1 + 1 = (missing)"},
        {format("%@"), "(missing)"},
        {format("100%% %k %", 1), "100% %k %"},
        {format("%d", 1, 2, 3), "1"},
        {format("%2$@ %1$@ %2$@", "a", "b"), "b a b"},
        {format("%3$@"), "(missing)"},
        {format(static_cast<const char*>(nullptr)), "(null)"},
        {format(std::string("plain %@ text"), "std::string"), "plain std::string text"},
    });
}

TEST(Format, HostileFieldsAreBounded) {
    // The width saturates during parsing and is then clamped to 4096, so the padded output is
    // exactly 4096 bytes.
    EXPECT_LE(format("%999999999999d", 1).size(), 4096u);
    // The precision is clamped to 4096 digits, so "1." plus the zeros stays under 4200 bytes.
    EXPECT_LE(format("%.999999999f", 1.0).size(), 4200u);
    EXPECT_LE(format("%.999999999d", 1).size(), 4200u);
    EXPECT_LE(format("%+.999999999lx", 255ul).size(), 4200u);
    // 1.5e300 saturates to INT64_MAX (19 digits), and the clamped precision pads it to 4096
    // digits.
    EXPECT_LE(format("%.999999999d", 1.5e300).size(), 4200u);
    // A precision longer than the text leaves the text unchanged.
    EXPECT_EQ(format("%.999999999s", "short"), "short");
}

TEST(Format, PrecisionKeepsUTF8Whole) {
    // "é" is two bytes: cutting after one byte would leave half a character.
    EXPECT_EQ(format("%.2s", "a\xc3\xa9z"), "a");
    // Three bytes end exactly after the two-byte character, so nothing is cut back.
    EXPECT_EQ(format("%.3s", "a\xc3\xa9z"), "a\xc3\xa9");
    // Byte 4 is a continuation byte of the second three-byte character, so the cut backs up to 3
    // and keeps only the first.
    EXPECT_EQ(format("%.4@", Value("\xe2\x82\xac\xe2\x82\xac")), "\xe2\x82\xac");
}

}  // namespace
}  // namespace pf
