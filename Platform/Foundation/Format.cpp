/*
 * Implements the printf-style engine behind pf::format. formatArgs scans the format for '%', and
 * parseSpec turns each conversion into a Spec. writeArgument then dispatches on the conversion
 * character to the integer, character, floating-point, pointer or text writer, and each of these
 * ends in writeField, which handles width and alignment. Arguments arrive already typed as
 * FormatArg, so the l, ll, q, L, z, j and t modifiers are parsed and ignored, and an argument that
 * does not suit its conversion falls back to its text. Output is appended to the one string that
 * formatArgs owns, and kMaxField bounds its growth.
 */
#include "Platform/Foundation/Format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Value.h"

namespace pf::detail {
namespace {

// Widths and numeric precisions beyond this are clamped: a hostile format string from a
// string table must not allocate gigabytes.
constexpr int kMaxField = 4096;

// The flags, width, precision and modifiers of one conversion. A default Spec is built for each
// '%', and writers that must drop the precision and flags build a reduced Spec that keeps only
// left and width.
struct Spec {
    bool left = false;       // '-'
    bool plus = false;       // '+'
    bool space = false;      // ' '
    bool alternate = false;  // '#'
    bool zero = false;       // '0'
    int width = 0;
    int precision = -1;      // -1: none given
    int narrowTo = 0;        // bytes for the hh and h modifiers, 0 otherwise
    std::size_t position = 0;  // 1-based "%n$" argument, 0 for the next one
    char conversion = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number at `i`, saturating at kMaxField * 256.
int readNumber(std::string_view text, std::size_t& i) {
    int value = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Saturation keeps the value at most 1,048,576 (4096 * 256), so the next multiply by 10
        // stays far below the int limit; callers clamp again to kMaxField.
        value = std::min(value * 10 + (text[i] - '0'), kMaxField * 256);
        ++i;
    }
    return value;
}

// Parses the conversion that starts after a '%' at `i`. Returns the index just past it,
// with spec.conversion 0 when it is not one we know.
std::size_t parseSpec(std::string_view text, std::size_t i, Spec& spec) {
    std::size_t start = i;
    // A leading nonzero digit may start a "%n$" position. A leading '0' is left for the flag loop,
    // since '0' is the zero-pad flag.
    if (i < text.size() && isDigit(text[i]) && text[i] != '0') {
        int position = readNumber(text, i);
        if (i < text.size() && text[i] == '$') {
            spec.position = static_cast<std::size_t>(position);
            ++i;
        } else {
            // The digits had no '$' after them, so this rewinds and lets them be read again below
            // as the width, e.g. "%12d".
            i = start;
        }
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') spec.left = true;
        else if (c == '+') spec.plus = true;
        else if (c == ' ') spec.space = true;
        else if (c == '#') spec.alternate = true;
        else if (c == '0') spec.zero = true;
        else if (c != '\'') break;  // grouping is accepted and ignored
    }
    // An absent width reads as 0, which writeField treats as no padding.
    spec.width = std::min(readNumber(text, i), kMaxField);
    if (i < text.size() && text[i] == '.') {
        ++i;
        // The precision is not clamped here; floatBody and writeInteger clamp it to kMaxField, and
        // writeText only ever shortens.
        spec.precision = readNumber(text, i);
    }
    while (i < text.size()) {
        const char c = text[i];
        // One 'h' narrows to 2 bytes and a second one to 1 byte, which gives C's h and hh.
        if (c == 'h') spec.narrowTo = spec.narrowTo == 2 ? 1 : 2;
        else if (c != 'l' && c != 'q' && c != 'L' && c != 'z' && c != 'j' && c != 't') break;
        ++i;
    }
    // A format that ends inside a conversion, such as a trailing "%", leaves conversion at 0, so
    // formatArgs copies it through as written.
    if (i == text.size()) return i;
    static constexpr std::string_view kConversions = "diuxXoOcCsSp@fFeEgGaA%";
    if (kConversions.find(text[i]) != std::string_view::npos) spec.conversion = text[i];
    // An unknown conversion character is consumed as well, so "%k" is copied whole.
    return i + 1;
}

void pad(std::string& out, std::size_t count, char fill) {
    out.append(count, fill);
}

// Writes `prefix` (sign, "0x") and `body` into a field of the spec's width.
void writeField(std::string& out, const Spec& spec, std::string_view prefix, std::string_view body,
                bool zeroPad) {
    // The prefix counts toward the width. For example, "-" plus "42" at width 5 leaves 2 fill
    // characters.
    const std::size_t length = prefix.size() + body.size();
    const std::size_t fill = static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
    if (spec.left) {
        out.append(prefix).append(body);
        pad(out, fill, ' ');
    } else if (zeroPad) {
        out.append(prefix);
        pad(out, fill, '0');
        out.append(body);
    } else {
        pad(out, fill, ' ');
        out.append(prefix).append(body);
    }
}

// Text for %s and %@: the precision caps the bytes, never splitting a UTF-8 sequence.
void writeText(std::string& out, const Spec& spec, std::string_view text) {
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
        std::size_t cut = static_cast<std::size_t>(spec.precision);
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    writeField(out, spec, {}, text, false);
}

int baseOf(char conversion) {
    switch (conversion) {
        case 'x':
        case 'X':
        case 'p': return 16;
        case 'o':
        case 'O': return 8;
        default: return 10;
    }
}

void writeInteger(std::string& out, const Spec& spec, bool negative, std::uint64_t magnitude) {
    const int base = baseOf(spec.conversion);
    char digits[24];
    // 24 bytes hold the longest case, 64-bit octal at 22 digits. to_chars writes lowercase hex, so
    // %X is uppercased afterwards.
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
    if (spec.conversion == 'X') {
        for (char* p = digits; p != end; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    std::string_view body(digits, static_cast<std::size_t>(end - digits));
    // Matches C: a zero value with an explicit precision of 0 prints no digits, so %.0d of 0 is
    // just padding.
    if (spec.precision == 0 && magnitude == 0) body = {};

    std::string prefix;
    const bool signedConversion = spec.conversion == 'd' || spec.conversion == 'i';
    if (negative) prefix = "-";
    else if (signedConversion && spec.plus) prefix = "+";
    else if (signedConversion && spec.space) prefix = " ";
    const int precision = std::min(spec.precision, kMaxField);
    // Precision is the minimum digit count. For example, %.3d of 7 gives body "7" and 2 leading
    // zeros, for "007".
    std::size_t leadingZeros = precision > static_cast<int>(body.size()) ? precision - body.size() : 0;
    // '#' with octal guarantees one leading zero unless the precision already supplies one. %#o of
    // 8 gives "010", and %#.0o of 0 (empty body) gives "0".
    if (spec.alternate && base == 8 && leadingZeros == 0 && (body.empty() || body[0] != '0'))
        leadingZeros = 1;
    // As in C, "0x" is added only for a nonzero value, so %#x of 0 prints "0".
    if (spec.alternate && base == 16 && magnitude != 0) prefix += spec.conversion == 'X' ? "0X" : "0x";
    prefix.append(leadingZeros, '0');
    // Zero padding is dropped when left-aligned or when a precision is given, as C does.
    writeField(out, spec, prefix, body, spec.zero && !spec.left && spec.precision < 0);
}

// Keeps the low `bytes` bytes of a two's-complement value.
std::uint64_t wrap(std::uint64_t value, int bytes) {
    // Bytes of 8 or more return the value unchanged, so the shift below never reaches 64 bits.
    return bytes >= 8 ? value : value & ((std::uint64_t{1} << (8 * bytes)) - 1);
}

std::int64_t narrowSigned(std::int64_t value, int bytes) {
    if (bytes == 1) return static_cast<std::int8_t>(value);
    if (bytes == 2) return static_cast<std::int16_t>(value);
    return value;
}

void writeSigned(std::string& out, const Spec& spec, std::int64_t value, int size) {
    if (spec.narrowTo) {
        value = narrowSigned(value, spec.narrowTo);
        // After hh or h the wrap width also shrinks. For example, %hhu of int -1 narrows to int8
        // -1, size becomes 1, and it prints 255.
        size = std::min(size, spec.narrowTo);
    }
    const bool signedConversion = spec.conversion == 'd' || spec.conversion == 'i';
    // Signed conversions and non-negative values print sign and magnitude. Only a negative value
    // under %u, %x or %o wraps at its own byte size, so %x of int -1 (size 4) prints ffffffff.
    if (signedConversion || value >= 0) {
        const std::uint64_t magnitude =
            value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
        writeInteger(out, spec, value < 0, magnitude);
    } else {
        writeInteger(out, spec, false, wrap(static_cast<std::uint64_t>(value), size));
    }
}

void writeUnsigned(std::string& out, const Spec& spec, std::uint64_t value) {
    if (spec.narrowTo) value = wrap(value, spec.narrowTo);
    writeInteger(out, spec, false, value);
}

// The character with this code, UTF-8 encoded (bytes above 0x7f are read as code points,
// so that the text stays valid UTF-8).
void writeCharacter(std::string& out, const Spec& spec, std::uint64_t code) {
    char bytes[4];
    std::size_t length;
    // Values beyond Unicode and surrogates are replaced with U+FFFD, so the output is always
    // encodable.
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) code = 0xfffd;
    if (code < 0x80) {
        bytes[0] = static_cast<char>(code);
        length = 1;
    } else if (code < 0x800) {
        // Two-byte form for U+0080 to U+07FF. For example, 0xe9 becomes 0xc3 0xa9.
        bytes[0] = static_cast<char>(0xc0 | (code >> 6));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3f));
        length = 2;
    } else if (code < 0x10000) {
        bytes[0] = static_cast<char>(0xe0 | (code >> 12));
        bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3f));
        length = 3;
    } else {
        bytes[0] = static_cast<char>(0xf0 | (code >> 18));
        bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes[3] = static_cast<char>(0x80 | (code & 0x3f));
        length = 4;
    }
    writeField(out, spec, {}, std::string_view(bytes, length), false);
}

// The exponent of `value` in e-style with `precision` digits after the point.
int decimalExponent(double value, int precision) {
    // The 32 extra bytes cover the leading digit, the point and the exponent.
    std::string buffer(static_cast<std::size_t>(precision) + 32, '\0');
    char* first = buffer.data();
    const char* end = std::to_chars(first, first + buffer.size(), value, std::chars_format::scientific, precision).ptr;
    // Scientific output always contains 'e'. This skips it and an optional '+' because from_chars
    // does not accept a leading '+'.
    const char* digits = std::find(static_cast<const char*>(first), end, 'e') + 1;
    if (digits < end && *digits == '+') ++digits;
    int exponent = 0;
    std::from_chars(digits, end, exponent);
    return exponent;
}

// The digits of a finite, non-negative double for the spec's conversion, as C's printf
// writes them in the "C" locale.
std::string floatBody(const Spec& spec, double magnitude) {
    const char conversion = static_cast<char>(std::tolower(spec.conversion));
    // As in C, a missing precision means 6. A huge precision is clamped to 4096 digits.
    int precision = spec.precision < 0 ? 6 : std::min(spec.precision, kMaxField);
    std::chars_format style = std::chars_format::fixed;
    if (conversion == 'e') style = std::chars_format::scientific;
    if (conversion == 'a') style = std::chars_format::hex;
    if (conversion == 'g') {
        // %g picks the style from the exponent; '#' keeps the trailing zeros that
        // to_chars' general style would drop, so it is done by hand.
        const int significant = precision == 0 ? 1 : precision;
        if (!spec.alternate) {
            style = std::chars_format::general;
            precision = significant;
        } else {
            // The exponent is taken after rounding to the requested digits. With %#.3g of 999.995,
            // rounding gives 1.00e+03, the exponent 3 is at least 3, and scientific is chosen.
            const int exponent = decimalExponent(magnitude, significant - 1);
            if (exponent < -4 || exponent >= significant) {
                style = std::chars_format::scientific;
                precision = significant - 1;
            } else {
                // Fixed style needs digits after the point, namely significant minus the integer
                // digits. For example, %#.4g of 1.5 has exponent 0, giving 3 decimals and "1.500".
                precision = significant - 1 - exponent;
            }
        }
    }

    // The 400 extra bytes cover the integer digits of the largest double in fixed style, about
    // 309, plus sign and exponent text.
    std::string body(static_cast<std::size_t>(precision) + 400, '\0');
    std::to_chars_result result;
    // %a without a precision prints the shortest exact hex digits instead of a fixed count.
    if (conversion == 'a' && spec.precision < 0)
        result = std::to_chars(body.data(), body.data() + body.size(), magnitude, style);
    else
        result = std::to_chars(body.data(), body.data() + body.size(), magnitude, style, precision);
    body.resize(static_cast<std::size_t>(result.ptr - body.data()));

    // '#' forces a decimal point even with no fraction digits, placed before any exponent. For
    // example, %#.0e of 1 gives "1.e+00".
    if (spec.alternate && body.find('.') == std::string::npos) {
        const std::size_t exponent = body.find_first_of(conversion == 'a' ? "p" : "e");
        body.insert(exponent == std::string::npos ? body.size() : exponent, ".");
    }
    // to_chars hex output has no "0x", so it is added here to match C's %a.
    if (conversion == 'a') body.insert(0, "0x");
    return body;
}

void writeDouble(std::string& out, const Spec& spec, double value) {
    // signbit also catches -0.0, which prints "-0.000000" as in C.
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    const bool finite = std::isfinite(magnitude);
    // Non-finite values skip to_chars and are spelled out; uppercase conversions turn them into
    // "NAN" and "INF".
    std::string body = finite ? floatBody(spec, magnitude) : std::isnan(magnitude) ? "nan" : "inf";
    const bool upper = std::isupper(static_cast<unsigned char>(spec.conversion));
    if (upper) {
        for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    // The "0x" of %a moves into the prefix so that zero padding lands after it, as in "0x0001p+0".
    if (finite && (body.starts_with("0x") || body.starts_with("0X"))) {
        prefix += body.substr(0, 2);
        body.erase(0, 2);
    }
    // Infinity and NaN never take zero padding.
    writeField(out, spec, prefix, body, finite && spec.zero && !spec.left);
}

std::string addressText(const void* address) {
    if (!address) return "0x0";
    // 24 bytes hold "0x" plus up to 16 hex digits and the terminator.
    char digits[24] = "0x";
    char* end = std::to_chars(digits + 2, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(address), 16).ptr;
    return std::string(digits, end);
}

std::string doubleText(double value) {
    return Number(value).description();
}

// The argument as text: what %@ and %s print, and what every conversion prints for an
// argument that is not a number.
std::string textOf(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed: return std::to_string(arg.i);
        case FormatArg::Kind::Unsigned: return std::to_string(arg.u);
        case FormatArg::Kind::Double: return doubleText(arg.d);
        case FormatArg::Kind::Text:
            // A Text with null data stands for a null C string.
            return arg.text.data ? std::string(arg.text.data, arg.text.length) : "(null)";
        case FormatArg::Kind::Pointer: return arg.pointer ? addressText(arg.pointer) : "(null)";
        case FormatArg::Kind::Described:
            return arg.described.object ? arg.described.describe(arg.described.object) : "(null)";
    }
    return {};
}

const void* addressOf(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Text: return arg.text.data;
        case FormatArg::Kind::Pointer: return arg.pointer;
        case FormatArg::Kind::Described: return arg.described.address;
        // An integer given for %p prints as the address with that value.
        case FormatArg::Kind::Signed: return reinterpret_cast<const void*>(static_cast<std::intptr_t>(arg.i));
        case FormatArg::Kind::Unsigned: return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(arg.u));
        case FormatArg::Kind::Double: break;
    }
    return nullptr;
}

// A double given for an integer conversion: truncated toward zero, saturating.
std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    // 9223372036854775807.0 rounds to 2^63, so any value at or above it saturates instead of
    // overflowing the cast.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

void writeIntegerConversion(std::string& out, const Spec& spec, const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed: return writeSigned(out, spec, arg.i, arg.size);
        case FormatArg::Kind::Unsigned: return writeUnsigned(out, spec, arg.u);
        // A double under an integer conversion is truncated and treated as 8 bytes. For example,
        // %u of -2.5 becomes -2 and prints 18446744073709551614.
        case FormatArg::Kind::Double: return writeSigned(out, spec, truncated(arg.d), 8);
        case FormatArg::Kind::Pointer:
            return writeUnsigned(out, spec, reinterpret_cast<std::uintptr_t>(arg.pointer));
        // For text and described arguments, only alignment and width are kept, so "%5ld" of "ab"
        // prints "   ab" and the numeric flags are dropped.
        default: return writeText(out, Spec{.left = spec.left, .width = spec.width}, textOf(arg));
    }
}

void writeArgument(std::string& out, const Spec& spec, const FormatArg& arg) {
    switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'O': return writeIntegerConversion(out, spec, arg);
        case 'c':
        case 'C':
            // Integers are character codes. A signed one is first wrapped to its own width, so
            // int8 -1 is read as 0xff.
            if (arg.kind == FormatArg::Kind::Signed || arg.kind == FormatArg::Kind::Unsigned) {
                const std::uint64_t code = arg.kind == FormatArg::Kind::Signed
                                               ? wrap(static_cast<std::uint64_t>(arg.i), arg.size)
                                               : arg.u;
                return writeCharacter(out, spec, code);
            }
            return writeText(out, spec, textOf(arg));
        case 'p':
            if (arg.kind == FormatArg::Kind::Double) return writeText(out, spec, textOf(arg));
            // %p ignores precision and numeric flags; nullptr prints "0x0".
            return writeText(out, Spec{.left = spec.left, .width = spec.width}, addressText(addressOf(arg)));
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            switch (arg.kind) {
                case FormatArg::Kind::Double: return writeDouble(out, spec, arg.d);
                // Integers under float conversions are converted, so %.1f of 3 prints "3.0".
                case FormatArg::Kind::Signed: return writeDouble(out, spec, static_cast<double>(arg.i));
                case FormatArg::Kind::Unsigned: return writeDouble(out, spec, static_cast<double>(arg.u));
                default: return writeText(out, Spec{.left = spec.left, .width = spec.width}, textOf(arg));
            }
        default:  // s S @
            // Non-null text is passed straight through as a view. A null C string goes to textOf,
            // which prints "(null)".
            if (arg.kind == FormatArg::Kind::Text && arg.text.data)
                return writeText(out, spec, std::string_view(arg.text.data, arg.text.length));
            return writeText(out, spec, textOf(arg));
    }
}

}  // namespace

FormatArg FormatArg::ofValue(const Value& value) {
    if (const Number* number = value.number()) return ofNumber(*number);
    if (const std::string* text = value.string()) return ofText(text->data(), text->size());
    // Nil has a null object, so textOf prints "(null)". The object's own address is kept
    // separately for %p.
    const void* object = value.isNil() ? nullptr : &value;
    return ofDescribed(object, &describe<Value>, value.object().get());
}

FormatArg FormatArg::ofNumber(const Number& number) {
    switch (number.kind()) {
        // A Bool prints as 1 or 0, with size 1 in case it is wrapped.
        case Number::Kind::Bool: return ofSigned(number.boolValue() ? 1 : 0, 1);
        case Number::Kind::Int: return ofSigned(number.int64Value(), 8);
        case Number::Kind::UInt: return ofUnsigned(number.uint64Value(), 8);
        case Number::Kind::Double: return ofDouble(number.doubleValue());
    }
    return ofSigned(0, 8);
}

FormatArg FormatArg::ofClass(const Class* cls) {
    return cls ? ofText(cls->name().data(), cls->name().size()) : ofCString(nullptr);
}

std::string formatArgs(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    // Reserves the format length plus a guess of 16 bytes for each argument, only to save
    // reallocations.
    out.reserve(format.size() + 16 * args.size());
    std::size_t nextArg = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        Spec spec;
        const std::size_t end = parseSpec(format, percent + 1, spec);
        i = end;
        if (spec.conversion == 0) {
            // The unknown conversion is copied from its '%' to its end, flags and all.
            out.append(format.substr(percent, end - percent));
            continue;
        }
        if (spec.conversion == '%') {
            out.push_back('%');
            continue;
        }
        // A positional argument also moves the implicit cursor, so after "%2$@" a plain conversion
        // takes argument 3.
        const std::size_t index = spec.position ? spec.position - 1 : nextArg;
        nextArg = index + 1;
        if (index >= args.size()) {
            // A conversion without an argument prints "(missing)" and never reads past the span.
            // Unused arguments are ignored.
            out.append("(missing)");
            continue;
        }
        writeArgument(out, spec, args[index]);
    }
    return out;
}

}  // namespace pf::detail
