/*
 * Table tests for KTVersionComparator. Each case is checked in both directions and through the
 * free function KTCompareVersion. Further tests pin the exact parts that splitting produces and
 * the type given to single characters.
 */
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One comparison with its expected result, -1, 0 or 1 as in the Ordering enumerators.
struct VersionCase {
    const char* version;
    const char* otherVersion;
    int expected;
};

TEST(KTVersionComparatorTest, OrdersVersionsPartByPart) {
    // The cases cover padding, number-over-separator-over-text ranking, wildcards, case and white
    // space, and digit runs far longer than any machine integer.
    const VersionCase cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"2.0", "10", -1},
        {"10", "9.9.9", 1},
        {"1.0a", "1.0", -1},
        {"1.0", "1.0b", 1},
        {"1.0.1", "1.0", 1},
        {"1.*", "1.9", 1},
        {"1.9", "1.*", -1},
        {"1.*", "1.*", 0},
        {"1.10b3", "1.10b12", -1},
        {"1.10b3", "1.9", 1},
        {"1.0A", "1.0a", 0},
        {"  1.2\n", "1.2", 0},
        {"1-2", "1.2", 0},       // any two separators are equal
        {"1.0beta", "1.0alpha", 1},
        {"", "", 0},
        {"", "1", -1},
        {"null", "6.1.0", -1},   // a real version is above a textual placeholder
        {"007", "7", 0},
        {"1.010", "1.9", 1},
        // Digit runs far beyond 64 bits compare by value without overflowing.
        {"1.99999999999999999999999", "1.100000000000000000000000", -1},
        {"184467440737095516160", "18446744073709551615", 1},
        {"0000000000000000000000000000001", "1", 0},
        {"2.99999999999999999999", "2.99999999999999999998", 1},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " vs " + c.otherVersion);
        EXPECT_EQ(KTVersionComparator::compareVersion(c.version, c.otherVersion), c.expected);
        // Swapping the operands must negate the result, which tests the antisymmetry of every rule
        // at once.
        EXPECT_EQ(KTVersionComparator::compareVersion(c.otherVersion, c.version), -c.expected);
        EXPECT_EQ(KTCompareVersion(c.version, c.otherVersion), c.expected);
    }
}

TEST(KTVersionComparatorTest, SplitsIntoSeparatorsAndRunsOfOneType) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(KTVersionComparator::splitVersionString("1.10b3"), (Parts{"1", ".", "10", "b", "3"}));
    // Trimming removes the outer blanks; adjacent dots stay separate parts, since a separator
    // never extends a part.
    EXPECT_EQ(KTVersionComparator::splitVersionString(" 2..x-*\t"), (Parts{"2", ".", ".", "x", "-", "*"}));
    // The inner space is not punctuation, so it joins "rc" as text.
    EXPECT_EQ(KTVersionComparator::splitVersionString("1.0 rc1"), (Parts{"1", ".", "0", " rc", "1"}));
    // Consecutive wildcards merge into one part because a wildcard is not a separator type.
    EXPECT_EQ(KTVersionComparator::splitVersionString("1**"), (Parts{"1", "**"}));
    // The two-byte "ä" stays one text part.
    EXPECT_EQ(KTVersionComparator::splitVersionString("1ä2"), (Parts{"1", "ä", "2"}));
    // Input that is only white space trims to nothing and yields no parts.
    EXPECT_TRUE(KTVersionComparator::splitVersionString(" \n").empty());
}

TEST(KTVersionComparatorTest, TypesCharacters) {
    using Type = KTVersionComparator::CharacterType;
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("."), Type::Separator);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("*"), Type::Wildcard);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("7"), Type::Number);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("b7"), Type::Number);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("-"), Type::Separator);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("_"), Type::Separator);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("b"), Type::Text);
    EXPECT_EQ(KTVersionComparator::typeOfCharacter("ä"), Type::Text);
}

}  // namespace
