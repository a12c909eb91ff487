#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace pf {

// A boxed scalar: boolean, signed or unsigned 64-bit integer, or double. Numbers compare by
// their mathematical value whatever their representation (true == 1 == 1u == 1.0), and
// equal numbers hash equally. NaN equals NaN so that numbers can be set members.
// Immutable value type; safe to share between threads.
class Number {
public:
    enum class Kind : std::uint8_t { Bool, Int, UInt, Double };

    constexpr Number() : kind_(Kind::Int), int_(0) {}
    constexpr Number(bool value) : kind_(Kind::Bool), int_(value ? 1 : 0) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
    constexpr Number(T value) : kind_(Kind::Int), int_(static_cast<std::int64_t>(value)) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    constexpr Number(T value) : kind_(Kind::UInt), uint_(static_cast<std::uint64_t>(value)) {}
    constexpr Number(double value) : kind_(Kind::Double), double_(value) {}
    constexpr Number(float value) : kind_(Kind::Double), double_(value) {}

    Kind kind() const { return kind_; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInteger() const { return kind_ != Kind::Double; }

    bool boolValue() const;
    std::int64_t int64Value() const;    // doubles truncate toward zero, out of range saturates
    std::uint64_t uint64Value() const;  // negative values give 0, out of range saturates
    double doubleValue() const;

    std::partial_ordering compare(const Number& other) const;
    bool operator==(const Number& other) const;
    std::size_t hash() const;
    // Decimal text: "1"/"0" for booleans, the integer, or the shortest text that reads back
    // as the same double ("0.3", "1e+100", "nan", "inf").
    std::string description() const;

private:
    Kind kind_;
    union {
        std::int64_t int_;
        std::uint64_t uint_;
        double double_;
    };
};

}  // namespace pf
