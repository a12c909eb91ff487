#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace pf {

class Class;
class Number;
class Value;

namespace detail {

// One argument of pf::format. Scalars are held by value; texts and described things by
// reference, which is safe because the arguments outlive the call.
struct FormatArg {
    enum class Kind : std::uint8_t { Signed, Unsigned, Double, Text, Pointer, Described };
    using Describe = std::string (*)(const void* object);

    struct Text {
        const char* data;  // nullptr: a null C string
        std::size_t length;
    };
    struct Described {
        const void* object;  // nullptr: nil
        Describe describe;
        const void* address;  // what %p prints
    };

    Kind kind;
    std::uint8_t size;  // bytes of an integer argument: %x of a negative number wraps at that width
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        Text text;
        const void* pointer;
        Described described;
    };

    static FormatArg ofSigned(std::int64_t value, std::uint8_t size) {
        FormatArg arg{Kind::Signed, size};
        arg.i = value;
        return arg;
    }
    static FormatArg ofUnsigned(std::uint64_t value, std::uint8_t size) {
        FormatArg arg{Kind::Unsigned, size};
        arg.u = value;
        return arg;
    }
    static FormatArg ofDouble(double value) {
        FormatArg arg{Kind::Double, 8};
        arg.d = value;
        return arg;
    }
    static FormatArg ofText(const char* data, std::size_t length) {
        FormatArg arg{Kind::Text, 0};
        arg.text = {data, length};
        return arg;
    }
    static FormatArg ofCString(const char* text) { return ofText(text, text ? std::strlen(text) : 0); }
    static FormatArg ofPointer(const void* pointer) {
        FormatArg arg{Kind::Pointer, 0};
        arg.pointer = pointer;
        return arg;
    }
    static FormatArg ofDescribed(const void* object, Describe describe, const void* address) {
        FormatArg arg{Kind::Described, 0};
        arg.described = {object, describe, address};
        return arg;
    }
    // Numbers and strings held by a Value print like the scalars and texts they are.
    static FormatArg ofValue(const Value& value);
    static FormatArg ofNumber(const Number& number);
    static FormatArg ofClass(const Class* cls);  // prints the class name
};

template <class T>
concept Describable = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};

template <class T>
std::string describe(const void* object) {
    return std::string(static_cast<const T*>(object)->description());
}

template <class T>
inline constexpr bool isSharedPtr = false;
template <class T>
inline constexpr bool isSharedPtr<std::shared_ptr<T>> = true;

template <class T>
inline constexpr bool unsupported = false;

template <class P>
FormatArg pointerArg(const P* pointer) {
    using Pointee = std::remove_cv_t<P>;
    if constexpr (std::is_same_v<Pointee, char> || std::is_same_v<Pointee, char8_t>) {
        return FormatArg::ofCString(reinterpret_cast<const char*>(pointer));
    } else if constexpr (std::is_function_v<Pointee>) {
        return FormatArg::ofPointer(reinterpret_cast<const void*>(pointer));
    } else if constexpr (std::is_class_v<Pointee> || std::is_union_v<Pointee>) {
        // Whether a class can be described must not depend on which headers a file includes.
        static_assert(requires { sizeof(Pointee); },
                      "pf::format: include the class's header, or cast the pointer to const void*");
        if constexpr (std::is_same_v<Pointee, Class>) return FormatArg::ofClass(pointer);
        else if constexpr (Describable<Pointee>)
            return FormatArg::ofDescribed(pointer, &describe<Pointee>, pointer);
        else return FormatArg::ofPointer(pointer);
    } else {
        return FormatArg::ofPointer(pointer);
    }
}

template <class T>
FormatArg toFormatArg(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return FormatArg::ofSigned(value ? 1 : 0, 1);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return FormatArg::ofSigned(value, sizeof(U));
    } else if constexpr (std::is_integral_v<U>) {
        return FormatArg::ofUnsigned(value, sizeof(U));
    } else if constexpr (std::is_enum_v<U>) {
        return toFormatArg(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return FormatArg::ofDouble(static_cast<double>(value));
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        return FormatArg::ofPointer(nullptr);
    } else if constexpr (std::is_array_v<U>) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>,
                      "pf::format prints arrays of char only");
        const std::string_view whole(value, std::extent_v<U>);
        return FormatArg::ofText(value, std::min(whole.find('\0'), whole.size()));
    } else if constexpr (std::is_pointer_v<U>) {
        return pointerArg(value);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        return FormatArg::ofText(value.data(), value.size());
    } else if constexpr (std::is_same_v<U, Value>) {
        return FormatArg::ofValue(value);
    } else if constexpr (std::is_same_v<U, Number>) {
        return FormatArg::ofNumber(value);
    } else if constexpr (std::is_same_v<U, Class>) {
        return FormatArg::ofClass(&value);
    } else if constexpr (isSharedPtr<U>) {
        return pointerArg(value.get());
    } else if constexpr (Describable<U>) {
        return FormatArg::ofDescribed(&value, &describe<U>, &value);
    } else {
        static_assert(unsupported<U>, "pf::format cannot print this type: give it a description()");
    }
}

std::string formatArgs(std::string_view format, std::span<const FormatArg> args);

}  // namespace detail

// printf-style formatting with the framework's conversions:
//   %@             the description of anything: objects and Refs (nil prints "(null)"),
//                  pf::Value, pf::Error, strings, numbers, any type with description()
//   %d %i %u %x %X %o %c   integers, with the length modifiers hh h l ll q z j t
//   %s             strings (a null char* prints "(null)"); %p pointers ("0x0" for null)
//   %f %F %e %E %g %G %a %A   floating point, always with '.' whatever the C locale
//   %%             a percent sign
// with the flags - 0 + space #, a width, a precision and positional arguments ("%2$@").
// Integers print their value whatever the length modifier says, except that hh and h
// narrow; a negative integer shown unsigned (%u %x %o) wraps at its own type's width.
// Mismatches never misbehave: %d of a string prints the string, %@ of a number prints
// the number, %f of an integer converts it. A conversion without an argument prints
// "(missing)"; an unknown conversion is copied as it stands; extra arguments are ignored.
template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    const std::array<detail::FormatArg, sizeof...(Args)> list{detail::toFormatArg(args)...};
    return detail::formatArgs(fmt, list);
}

template <class... Args>
std::string format(const char* fmt, const Args&... args) {
    return format(fmt ? std::string_view(fmt) : std::string_view("(null)"), args...);
}

}  // namespace pf
