/*
 * Turns the bytes of a string table into a map from keys to texts. parse wraps parseTable so that
 * exceptions, running out of memory above all, come back as an Error. parseTable sends property
 * lists, recognised by their opening bytes, to PropertyList. It converts UTF-16 with a byte-order
 * mark to UTF-8 and drops a UTF-8 mark, then hands the text to Parser. Parser reads entries one by
 * one straight into the table's map and keeps its position and last problem, so the error can name
 * the line. readFile passes a 64 MiB limit to readFileContents before parsing.
 */
#include "Platform/System/StringTable.h"

#include <cstdint>
#include <new>

#include "Platform/Foundation/Format.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/PropertyList.h"

namespace pf {
namespace {

// Encodes one code point in one to four bytes, chosen by range. For example, U+00E9 is below
// 0x800, so it becomes 0xC3 0xA9. The callers here pass at most 0x10FFFF.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 with a byte-order mark to UTF-8; nullopt for odd lengths and lone surrogates.
std::optional<std::string> utf16ToUTF8(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    // Joins two bytes into one 16-bit unit in the order the mark named; bytes 0x00 0x41 give
    // 0x0041 big-endian and 0x4100 little-endian.
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::string out;
    // Starts at 2 to skip the byte-order mark, which the caller has already matched.
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The low half needs bytes i+2 and i+3; when i+3 is past the end, the pair is cut
            // short.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; the loop's own step moves past the high half.
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, code);
    }
    return out;
}

// Reads the text form from a view it does not own, so the text must outlive it. at_ only moves
// forward, and each reading step returns false after storing its problem through fail.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    template <class Map>
    bool parseInto(Map& entries) {
        for (;;) {
            if (!skipSpaceAndComments()) return false;
            if (at_ == text_.size()) return true;
            std::string key, value;
            if (!readString(key)) return false;
            if (!skipSpaceAndComments()) return false;
            if (peek() == '=') {
                ++at_;
                if (!skipSpaceAndComments() || !readString(value) || !skipSpaceAndComments()) return false;
            } else {
                value = key;
            }
            // peek() gives '\0' at the end, so a missing ';' at the end of the text also fails
            // here.
            if (peek() != ';') return fail("expected \";\"");
            ++at_;
            entries.insert_or_assign(std::move(key), std::move(value));
        }
    }

    // The line is counted up to where reading stopped, which is the token after the fault. A
    // missing ';' after the second entry reports the line of the third key.
    std::string problem() const { return format("line %lu: %@", line(), problem_); }

private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }
    // Counted from the start on demand, which happens only when a problem is reported.
    std::size_t line() const {
        std::size_t count = 1;
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) count += text_[i] == '\n';
        return count;
    }

    // Fails only for an unterminated block comment; a line comment stops before its newline, which
    // the next round skips.
    bool skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                const std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return fail("unterminated comment");
                at_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The characters an unquoted key or value may hold, e.g. unquoted.key or a/b:c.
    static bool isTokenCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == ':' || c == '/' || c == '-';
    }

    // An unquoted token ends at the first character outside the set, and an empty one is refused.
    // In a quoted string, a backslash as the last byte breaks the loop, so the check below reports
    // an unterminated string.
    bool readString(std::string& out) {
        if (peek() != '"') {
            const std::size_t start = at_;
            while (at_ < text_.size() && isTokenCharacter(text_[at_])) ++at_;
            if (at_ == start) return fail("expected a string");
            out.assign(text_.substr(start, at_ - start));
            return true;
        }
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] != '\\') {
                out += text_[at_++];
                continue;
            }
            if (++at_ >= text_.size()) break;
            if (!readEscape(out)) return false;
        }
        if (at_ >= text_.size()) return fail("unterminated string");
        ++at_;
        return true;
    }

    // Reads exactly `digits` hex digits; peek gives '\0' past the end, so a short escape fails
    // like a bad digit.
    bool readHex(std::size_t digits, std::uint32_t& code) {
        code = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at_) {
            const char c = peek();
            int value = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (value < 0) return fail("bad \\U escape");
            code = code << 4 | static_cast<std::uint32_t>(value);
        }
        return true;
    }

    bool readEscape(std::string& out) {
        const char c = text_[at_++];
        switch (c) {
            case 'n': out += '\n'; return true;
            case 't': out += '\t'; return true;
            case 'r': out += '\r'; return true;
            case 'a': out += '\a'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'v': out += '\v'; return true;
            case 'U':
            case 'u': {
                std::uint32_t code = 0;
                if (!readHex(4, code)) return false;
                // A high surrogate followed by a second escape written with capital \U is joined
                // into one code point. Any other surrogate half is refused.
                if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\U") {
                    at_ += 2;
                    std::uint32_t low = 0;
                    if (!readHex(4, low) || low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xD800 && code <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                appendUTF8(out, code);
                return true;
            }
            default:
                // Takes up to three octal digits, e.g. \101 = 64 + 0 + 1 = 65, 'A'; \0 alone gives
                // a NUL byte.
                if (c >= '0' && c <= '7') {
                    std::uint32_t code = static_cast<std::uint32_t>(c - '0');
                    for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) code = code * 8 + static_cast<std::uint32_t>(text_[at_++] - '0');
                    appendUTF8(out, code);
                    return true;
                }
                out += c;  // \" \\ \' and any other character stand for themselves
                return true;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string problem_;
};

// Every table problem shares code 1 in the table's domain, with the problem text inside the
// message.
Ref<Error> tableError(std::string problem) {
    return Error::make(std::string(StringTable::kErrorDomain), 1, "The string table couldn't be read: " + problem + ".");
}

}  // namespace

std::optional<StringTable> StringTable::parse(const Data& data, Ref<Error>* error) {
    // Nothing thrown inside (running out of memory, above all) leaves here.
    try {
        return parseTable(data, error);
    } catch (const std::bad_alloc&) {
        if (error) *error = tableError("out of memory");
    } catch (const std::exception& exception) {
        // Other standard exceptions are reported with their own what() text.
        if (error) *error = tableError(exception.what());
    }
    return std::nullopt;
}

std::optional<StringTable> StringTable::parseTable(const Data& data, Ref<Error>* error) {
    std::string_view bytes = data.stringView();
    StringTable table;
    // Property lists are recognised only by these opening bytes; everything else is treated as
    // text.
    if (bytes.starts_with("bplist00") || bytes.starts_with("<?xml")) {
        Ref<Error> plistError;
        auto value = PropertyList::fromData(data, &plistError);
        if (!value || !value->dictionary()) {
            // A readable property list that is not a dictionary gets its own message; otherwise
            // the reader's error is passed on.
            if (error) *error = value ? tableError("the property list is not a dictionary") : plistError;
            return std::nullopt;
        }
        // One non-string key or value refuses the whole table, so nothing is half read.
        for (const auto& [key, text] : *value->dictionary()) {
            if (!key.string() || !text.string()) {
                if (error) *error = tableError(format("the entry %@ is not a string", key));
                return std::nullopt;
            }
            table.entries_.insert_or_assign(*key.string(), *text.string());
        }
        return table;
    }
    std::string converted;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // A first byte of 0xFE means the mark FE FF, big-endian; FF FE is little-endian.
        auto text = utf16ToUTF8(bytes, bytes[0] == '\xFE');
        if (!text) {
            if (error) *error = tableError("the UTF-16 text is malformed");
            return std::nullopt;
        }
        // `converted` owns the UTF-8 text, so the view set next stays valid while the parser reads
        // it.
        converted = std::move(*text);
        bytes = converted;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        // Dropping the UTF-8 mark keeps it out of the first key.
        bytes.remove_prefix(3);
    }
    Parser parser(bytes);
    // Entries go straight into the table; on failure the whole table is dropped along with them.
    if (!parser.parseInto(table.entries_)) {
        if (error) *error = tableError(parser.problem());
        return std::nullopt;
    }
    return table;
}

std::optional<StringTable> StringTable::readFile(std::string_view path, Ref<Error>* error) {
    try {
        // Errors from reading the file are stored by readFileContents itself; only parse errors
        // are made here.
        auto data = readFileContents(path, error, std::size_t{64} << 20);
        if (!data) return std::nullopt;
        return parse(*data, error);
    } catch (const std::bad_alloc&) {
        if (error) *error = tableError("out of memory");
    }
    return std::nullopt;
}

// The transparent Hash and equal_to<> let a string_view find a std::string key without copying it.
// The pointer lives as long as the table.
const std::string* StringTable::find(std::string_view key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace pf
