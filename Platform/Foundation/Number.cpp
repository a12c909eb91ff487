/*
 * Conversions, exact mixed-kind comparison, equality-consistent hashing and decimal text for
 * Number. Every operation switches on the kind tag to read the one live union member; Bool shares
 * int_ with Int, holding 0 or 1. Mixed-kind comparisons compare integer parts as integers and let
 * the fraction break ties, and the mirrored pairs reuse the same helpers through reverse().
 */
#include "Platform/Foundation/Number.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace pf {
namespace {

// 2^63 and 2^64, both exact doubles; -2^63 is the int64 minimum, and 2^63 and 2^64 are the first
// values past the int64 and uint64 maximums.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Compares a signed integer with a double by value, exactly.
std::partial_ordering compareIntDouble(std::int64_t i, double d) {
    if (std::isnan(d)) return std::partial_ordering::unordered;
    // Past either bound no int64 can match; inside them trunc(d) fits int64 exactly, so the cast
    // below is exact.
    if (d >= kTwoTo63) return std::partial_ordering::less;
    if (d < -kTwoTo63) return std::partial_ordering::greater;
    double truncated = std::trunc(d);
    auto asInt = static_cast<std::int64_t>(truncated);
    if (i != asInt) return i <=> asInt;
    // Example: i = 3, d = 3.5 gives asInt 3, then 3.0 <=> 3.5 is less; with i = -3, d = -3.5 the
    // truncation is -3.0, greater than -3.5, as it should be.
    return truncated <=> d;  // same integer part: the fraction decides
}

std::partial_ordering compareUIntDouble(std::uint64_t u, double d) {
    if (std::isnan(d)) return std::partial_ordering::unordered;
    if (d >= kTwoTo64) return std::partial_ordering::less;
    // Any negative double, such as -0.5, is below every unsigned value; -0.0 passes on and
    // compares equal to 0.
    if (d < 0) return std::partial_ordering::greater;
    double truncated = std::trunc(d);
    auto asUInt = static_cast<std::uint64_t>(truncated);
    if (u != asUInt) return u <=> asUInt;
    return truncated <=> d;
}

std::partial_ordering compareIntUInt(std::int64_t i, std::uint64_t u) {
    // A negative int is below every unsigned value; otherwise the cast to unsigned is exact.
    if (i < 0) return std::partial_ordering::less;
    return static_cast<std::uint64_t>(i) <=> u;
}

// Flips less and greater when the operands were swapped; equivalent and unordered stay as they
// are.
std::partial_ordering reverse(std::partial_ordering o) {
    if (o == std::partial_ordering::less) return std::partial_ordering::greater;
    if (o == std::partial_ordering::greater) return std::partial_ordering::less;
    return o;
}

}  // namespace

bool Number::boolValue() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return int_ != 0;
        case Kind::UInt: return uint_ != 0;
        case Kind::Double: return double_ != 0;
    }
    return false;
}

std::int64_t Number::int64Value() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return int_;
        case Kind::UInt:
            // Unsigned values above the int64 maximum saturate to it.
            return uint_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(uint_);
        case Kind::Double:
            // NaN gives 0; in range, the cast truncates toward zero, so -2.7 gives -2.
            if (std::isnan(double_)) return 0;
            if (double_ >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
            if (double_ < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(double_);
    }
    return 0;
}

std::uint64_t Number::uint64Value() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return int_ < 0 ? 0 : static_cast<std::uint64_t>(int_);
        case Kind::UInt: return uint_;
        case Kind::Double:
            // Zero, -0.0, negatives and NaN give 0; values between 0 and 1 truncate to 0 in the
            // cast.
            if (std::isnan(double_) || double_ <= 0) return 0;
            if (double_ >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
            return static_cast<std::uint64_t>(double_);
    }
    return 0;
}

double Number::doubleValue() const {
    switch (kind_) {
        case Kind::Bool:
        // Integers above 2^53 in magnitude may round in this conversion.
        case Kind::Int: return static_cast<double>(int_);
        case Kind::UInt: return static_cast<double>(uint_);
        case Kind::Double: return double_;
    }
    return 0;
}

// Bool counts as signed. Same-kind pairs compare directly; mixed pairs go to a helper with the
// integer side first, e.g. UInt 1 against Int -1 is reverse(compareIntUInt(-1, 1)), which is
// greater.
std::partial_ordering Number::compare(const Number& other) const {
    const bool signedHere = kind_ == Kind::Bool || kind_ == Kind::Int;
    const bool signedThere = other.kind_ == Kind::Bool || other.kind_ == Kind::Int;
    if (signedHere && signedThere) return int_ <=> other.int_;
    if (kind_ == Kind::UInt && other.kind_ == Kind::UInt) return uint_ <=> other.uint_;
    // Any NaN here gives unordered, which the NaN case in operator== overrides.
    if (kind_ == Kind::Double && other.kind_ == Kind::Double) return double_ <=> other.double_;
    if (signedHere && other.kind_ == Kind::UInt) return compareIntUInt(int_, other.uint_);
    if (kind_ == Kind::UInt && signedThere) return reverse(compareIntUInt(other.int_, uint_));
    if (signedHere) return compareIntDouble(int_, other.double_);
    if (kind_ == Kind::UInt) return compareUIntDouble(uint_, other.double_);
    if (signedThere) return reverse(compareIntDouble(other.int_, double_));
    return reverse(compareUIntDouble(other.uint_, double_));
}

bool Number::operator==(const Number& other) const {
    // Only two Double NaNs count as equal; an integer against NaN stays unordered and so unequal.
    if (kind_ == Kind::Double && other.kind_ == Kind::Double && std::isnan(double_) &&
        std::isnan(other.double_))
        return true;
    return compare(other) == std::partial_ordering::equivalent;
}

std::size_t Number::hash() const {
    // Every value that some integer representation can hold hashes as that integer, so
    // 1, 1u, 1.0 and true collide as equality requires.
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return std::hash<std::int64_t>{}(int_);
        case Kind::UInt:
            // Unsigned values within int64 range hash as int64, so 1u matches Int 1.
            if (uint_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::hash<std::int64_t>{}(static_cast<std::int64_t>(uint_));
            return std::hash<std::uint64_t>{}(uint_);
        case Kind::Double: {
            // Every NaN, whatever its bits, hashes to one constant, since all NaNs are equal.
            if (std::isnan(double_)) return 0x7ff8u;
            // Whole doubles hash as the integer they equal: 1.0 as int64 1, and values from 2^63
            // up to 2^64 as uint64, matching large UInt values.
            if (std::trunc(double_) == double_) {
                if (double_ >= -kTwoTo63 && double_ < kTwoTo63)
                    return std::hash<std::int64_t>{}(static_cast<std::int64_t>(double_));
                if (double_ >= 0 && double_ < kTwoTo64)
                    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(double_));
            }
            // Fractional, infinite or too-large doubles equal no integer, so they hash as doubles.
            return std::hash<double>{}(double_);
        }
    }
    return 0;
}

std::string Number::description() const {
    char buffer[64];
    std::to_chars_result result{};
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: result = std::to_chars(buffer, buffer + sizeof buffer, int_); break;
        case Kind::UInt: result = std::to_chars(buffer, buffer + sizeof buffer, uint_); break;
        case Kind::Double:
            // Any NaN, whatever its sign, reads "nan"; infinities get fixed text too.
            if (std::isnan(double_)) return "nan";
            if (std::isinf(double_)) return double_ > 0 ? "inf" : "-inf";
            // Without a format argument to_chars writes the shortest text that reads back as the
            // same double.
            result = std::to_chars(buffer, buffer + sizeof buffer, double_);
            break;
    }
    return std::string(buffer, result.ptr);
}

}  // namespace pf
