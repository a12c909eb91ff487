#pragma once

#include <string>
#include <string_view>
#include <vector>

// Orders version strings such as "1.10b3", "2.0.1" or "1.*" part by part.
//
// A version is split into parts: every separator character (".", other punctuation) is a
// part of its own, and runs of digits or of other characters form one part each, so
// "1.10b3" has the parts 1, ".", 10, "b" and 3. Versions are compared part by part after
// lower-casing; the shorter one is padded with ".", "0" pairs, so "1.2" equals "1.2.0".
// Numbers compare by value (of any length: digit runs are compared as digit strings, never
// converted to a machine integer); a number beats a separator or text, a separator beats
// text (so "1.0" is above "1.0b"), and a "*" wildcard beats anything but another wildcard.
//
// Thread rule: stateless; safe from any thread.
class KTVersionComparator {
public:
    enum class CharacterType : int { Number = 0, Text = 1, Separator = 2, Wildcard = 3 };
    enum Ordering : int { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

    // The ordering of `version` against `otherVersion`.
    static Ordering compareVersion(std::string_view version, std::string_view otherVersion);
    // The parts of a version, white space trimmed from both ends.
    static std::vector<std::string> splitVersionString(std::string_view version);
    // The type of one character (or a run of them: digits make it a number).
    static CharacterType typeOfCharacter(std::string_view character);
};

// The ordering of `version` against `otherVersion` under KTVersionComparator.
inline KTVersionComparator::Ordering KTCompareVersion(std::string_view version, std::string_view otherVersion) {
    return KTVersionComparator::compareVersion(version, otherVersion);
}
