/*
 * Classifies bundle identifiers by their last "-quorix" mark, ignoring letter case, and keeps the
 * result in an immutable object that supports secure coding. AFXExtractQuorixBundleID does the
 * parsing, using two helpers: one finds the mark and one strips a team prefix. setBundleID runs
 * that parsing and stores the identifier only when it succeeds. The factory and decoding both go
 * through setBundleID and fail when it fails. Equality and hash use the identifier alone.
 */
#include "SpecificTools/Catalogue/AFXQuorixBundleID.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

PF_DEFINE_CLASS(AFXQuorixBundleID, pf::Object, c.secureCoding();)

namespace {

constexpr std::string_view kQuorixMark = "-quorix";
constexpr std::string_view kTeaserPrefix = "com.quorix.teaser.";
constexpr std::size_t kTeamPrefixLength = 10;

// Where the last "-quorix" starts, ignoring letter case.
std::optional<std::size_t> lastQuorixMark(std::string_view bundleID) {
    // An identifier shorter than the mark cannot match, and this check keeps the subtraction below
    // from wrapping.
    if (bundleID.size() < kQuorixMark.size()) return std::nullopt;
    // Counts down from the last position the mark can start at, so the first match is the last
    // mark. For the 21-character "com.vendor.app-quorix" the loop starts at 14 and matches at
    // once.
    for (std::size_t at = bundleID.size() - kQuorixMark.size() + 1; at-- > 0;) {
        const bool matches = std::equal(kQuorixMark.begin(), kQuorixMark.end(), bundleID.begin() + at, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (matches) return at;
    }
    return std::nullopt;
}

// Removes a leading "^[a-zA-Z0-9]{10}[.]".
std::string_view withoutTeamPrefix(std::string_view identifier) {
    // Needs at least eleven characters with a dot at index 10; the size check keeps that index in
    // range.
    if (identifier.size() <= kTeamPrefixLength || identifier[kTeamPrefixLength] != '.') return identifier;
    const bool alphanumeric = std::all_of(identifier.begin(), identifier.begin() + kTeamPrefixLength, [](char c) {
        // Only ASCII letters and digits qualify, whatever the locale.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return alphanumeric ? identifier.substr(kTeamPrefixLength + 1) : identifier;
}

}  // namespace

bool AFXExtractQuorixBundleID(std::string_view bundleID, std::optional<std::string>* baseBundleID,
                              AFXQuorixBundleIDKind* kind) {
    const auto mark = lastQuorixMark(bundleID);
    if (!mark) return false;
    std::optional<std::string> base;
    AFXQuorixBundleIDKind found;
    // The teaser prefix is checked first, so it wins even when the mark ends the identifier. It is
    // compared case-sensitively, and a teaser gets no base.
    if (bundleID.starts_with(kTeaserPrefix)) {
        found = AFXQuorixBundleIDKind::Teaser;
    } else if (*mark + kQuorixMark.size() == bundleID.size()) {
        found = AFXQuorixBundleIDKind::Base;
        base = std::string(bundleID);
    } else {
        found = AFXQuorixBundleIDKind::Derived;
        // Cuts just after the mark, then strips a team prefix. For
        // "ABCDE12345.com.vendor.app-quorix.agent" the mark is at 25, so the first 32 characters
        // are kept and then "ABCDE12345." is dropped.
        base = std::string(withoutTeamPrefix(bundleID.substr(0, *mark + kQuorixMark.size())));
    }
    // Each output is written only on success and only when its pointer is non-null, so a caller's
    // values survive a rejection.
    if (baseBundleID) *baseBundleID = std::move(base);
    if (kind) *kind = found;
    return true;
}

pf::Ref<AFXQuorixBundleID> AFXQuorixBundleID::makeWithBundleID(std::string_view bundleID) {
    auto identifier = pf::make<AFXQuorixBundleID>();
    return identifier->setBundleID(bundleID) ? identifier : nullptr;
}

bool AFXQuorixBundleID::setBundleID(std::string_view bundleID) {
    // The kind and base go straight into the members, but only on success, so a failed call leaves
    // the object as it was.
    if (!AFXExtractQuorixBundleID(bundleID, &baseBundleID_, &kind_)) return false;
    bundleID_ = std::string(bundleID);
    return true;
}

std::optional<std::string> AFXQuorixBundleID::derivedBundleID() const {
    return kind_ == AFXQuorixBundleIDKind::Derived ? std::optional(bundleID_) : std::nullopt;
}

std::optional<std::string> AFXQuorixBundleID::teaserBundleID() const {
    return kind_ == AFXQuorixBundleIDKind::Teaser ? std::optional(bundleID_) : std::nullopt;
}

bool AFXQuorixBundleID::isEqual(const pf::Object& other) const {
    const auto* identifier = dynamic_cast<const AFXQuorixBundleID*>(&other);
    // The kind and base follow from the identifier, so comparing the identifier alone is enough
    // and matches the hash.
    return identifier && identifier->bundleID_ == bundleID_;
}

std::size_t AFXQuorixBundleID::hash() const { return std::hash<std::string>()(bundleID_); }

std::string AFXQuorixBundleID::description() const {
    // The kind is printed as its number.
    return pf::format("%@ bundleID = %@, kind = %lu, base = %@", pf::Object::description(), bundleID_,
                      static_cast<unsigned long>(kind_), baseBundleID_.value_or("(null)"));
}

// Only the identifier is archived; the kind and base are worked out again on decoding.
void AFXQuorixBundleID::encodeWithCoder(pf::KeyedArchiver& coder) const { coder.encodeObject(pf::Value(bundleID_), "bundleID"); }

bool AFXQuorixBundleID::initWithCoder(pf::KeyedUnarchiver& coder) {
    const pf::Value bundleID = coder.decodeObjectOfClass(pf::Class::string(), "bundleID");
    // Decoding reuses setBundleID, so an archive that holds a non-store identifier fails with a
    // reason instead of producing an object.
    if (bundleID.string() && setBundleID(*bundleID.string())) return true;
    coder.failWithReason("bundleID is missing or not a store bundle identifier");
    return false;
}
