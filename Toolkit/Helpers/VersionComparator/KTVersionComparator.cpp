/*
 * Orders version strings by splitting each into typed parts and comparing the parts pairwise.
 * splitVersionString trims white space, walks the text one UTF-8 sequence at a time, and groups
 * consecutive characters of one type into a part, with every separator character standing alone.
 * compareVersion lower-cases both strings, splits them, pads the shorter list with ".", "0" pairs,
 * and returns at the first pair that differs. Digit runs are compared as text by value, so no
 * integer conversion can overflow.
 */
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

#include <algorithm>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts only the printable ASCII punctuation ranges; space is excluded, so " rc" stays text.
bool isPunctuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && ((byte >= 0x21 && byte <= 0x2f) || (byte >= 0x3a && byte <= 0x40) ||
                           (byte >= 0x5b && byte <= 0x60) || (byte >= 0x7b && byte <= 0x7e));
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte), so a
// character outside ASCII stays one character.
std::size_t sequenceLength(unsigned char lead) {
    // A lead byte of 0xf8 or above falls through to length 1, like a stray continuation byte below
    // 0xc0.
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0) return 2;
    return 1;
}

std::string lowerCased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Compares two digit runs by value: leading zeros dropped, then the longer run is the
// larger number, and runs of one length compare digit by digit.
int compareDigitRuns(std::string_view left, std::string_view right) {
    // All-zero runs become empty, so "0" and "000" are equal.
    const auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    left = significant(left);
    right = significant(right);
    // "10" against "9": the lengths are 2 and 1, so "10" is larger without looking at the digits.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

KTVersionComparator::CharacterType KTVersionComparator::typeOfCharacter(std::string_view character) {
    // "." and "*" are tested before the punctuation check, which would otherwise class both as
    // separators.
    if (character == ".") return CharacterType::Separator;
    if (character == "*") return CharacterType::Wildcard;
    // Any digit makes the whole run a number, so "b7" is typed as a number.
    if (std::any_of(character.begin(), character.end(), isDigit)) return CharacterType::Number;
    if (std::any_of(character.begin(), character.end(), isPunctuation)) return CharacterType::Separator;
    return CharacterType::Text;
}

std::vector<std::string> KTVersionComparator::splitVersionString(std::string_view version) {
    version = trimmed(version);
    std::vector<std::string> parts;
    CharacterType previousType = CharacterType::Text;
    for (std::size_t index = 0; index < version.size();) {
        // The min clamps a truncated multibyte sequence at the end of the string, so substr never
        // runs past it.
        const std::size_t length =
            std::min(sequenceLength(static_cast<unsigned char>(version[index])), version.size() - index);
        const std::string_view character = version.substr(index, length);
        const CharacterType type = typeOfCharacter(character);
        // A new part starts at the first character, after any separator, or on a type change. In
        // "1.10b3" this gives 1, ".", 10, "b" and 3.
        if (parts.empty() || previousType == CharacterType::Separator || type != previousType) {
            parts.emplace_back(character);
        } else {
            parts.back() += character;
        }
        previousType = type;
        index += length;
    }
    return parts;
}

KTVersionComparator::Ordering KTVersionComparator::compareVersion(std::string_view version,
                                                                  std::string_view otherVersion) {
    // Only ASCII letters are lowered; the parts of both sides are compared case-insensitively only
    // for those.
    std::vector<std::string> parts = splitVersionString(lowerCased(version));
    std::vector<std::string> otherParts = splitVersionString(lowerCased(otherVersion));
    const std::size_t partCount = std::max(parts.size(), otherParts.size());
    for (auto* shorter : {&parts, &otherParts}) {
        // Padding adds two parts at a time, so a list can end one past partCount; the loop below
        // reads only the first partCount. "1.0" against "1.0a" becomes 1 . 0 . 0 against 1 . 0 a.
        while (shorter->size() < partCount) {
            shorter->emplace_back(".");
            shorter->emplace_back("0");
        }
    }

    for (std::size_t index = 0; index < partCount; ++index) {
        const std::string& part = parts[index];
        const std::string& otherPart = otherParts[index];
        const CharacterType type = typeOfCharacter(part);
        const CharacterType otherType = typeOfCharacter(otherPart);
        // Exactly one side is a wildcard: that side is greater whatever the other part holds.
        if ((type == CharacterType::Wildcard) != (otherType == CharacterType::Wildcard)) {
            return type == CharacterType::Wildcard ? OrderedDescending : OrderedAscending;
        }
        // Same types: separators always compare equal, so "1-2" equals "1.2"; text compares
        // bytewise after lower-casing.
        if (type == otherType) {
            int order = 0;
            if (type == CharacterType::Number) order = compareDigitRuns(part, otherPart);
            else if (type == CharacterType::Text) order = part.compare(otherPart);
            if (order != 0) return order < 0 ? OrderedAscending : OrderedDescending;
            continue;
        }
        // Types differ and neither is a wildcard: number > separator > text.
        const auto rank = [](CharacterType t) {
            return t == CharacterType::Number ? 2 : (t == CharacterType::Separator ? 1 : 0);
        };
        // For "" against "1", the padded "." meets "1": separator rank 1 is below number rank 2,
        // so the empty version is ascending.
        return rank(type) < rank(otherType) ? OrderedAscending : OrderedDescending;
    }
    return OrderedSame;
}
