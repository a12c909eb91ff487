/*
 * Converts between the old integer teaser version and the dotted string form, and reads the string
 * form from a bundle's Info.plist. Reading goes from bundle URL to Info.plist to the key's value,
 * and only a string value counts. The last two functions choose which stored form a teaser answers
 * with. A round trip of 5 gives "0.5" and then 5 again.
 */
#include "SpecificTools/Catalogue/AFXTeaserVersion.h"

#include <charconv>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

std::string AFXTeaserVersionFromOldTeaserVersion(std::int64_t oldVersion) {
    // 5 gives "0.5".
    return pf::format("0.%lld", static_cast<long long>(oldVersion));
}

std::int64_t AFXTeaserVersionToOldTeaserVersion(std::string_view version) {
    std::vector<std::string_view> parts;
    // Splits on every dot and keeps empty parts, so "0..5" gives "0", "" and "5".
    for (std::size_t begin = 0;;) {
        const std::size_t dot = version.find('.', begin);
        parts.push_back(version.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        std::int64_t value = 0;
        // from_chars reads only leading digits, so "5a" gives 5. A part with no leading digit, or
        // one out of range, leaves value at 0.
        std::from_chars(part->data(), part->data() + part->size(), value);
        // Scanning from the end, the first positive part wins: "0.5.0" skips the trailing 0 and
        // gives 5, while "0.0" gives 0.
        if (value > 0) return value;
    }
    return 0;
}

std::optional<std::string> AFXTeaserAppVersionMake(const pf::Value& value) {
    return value.string() ? std::optional(*value.string()) : std::nullopt;
}

std::optional<std::string> AFXTeaserAppVersionFromInfoDictionary(const pf::Dictionary& info) {
    return AFXTeaserAppVersionMake(info["AFXTeaserInternalVersion"]);
}

std::optional<std::string> AFXTeaserAppVersionFromBundleAtURL(const pf::URL& bundleURL) {
    const auto info = KTInfoDictionaryForBundleAtURL(bundleURL);
    return info ? AFXTeaserAppVersionFromInfoDictionary(*info) : std::nullopt;
}

std::string AFXTeaserVersionString(const std::optional<std::string>& version, const std::optional<std::int64_t>& oldVersion) {
    // Each function prefers its own stored form, so when both forms are stored, the string and the
    // number need not agree.
    if (version) return *version;
    if (oldVersion) return AFXTeaserVersionFromOldTeaserVersion(*oldVersion);
    return "0.0";
}

std::int64_t AFXTeaserOldVersionNumber(const std::optional<std::string>& version, const std::optional<std::int64_t>& oldVersion) {
    if (oldVersion) return *oldVersion;
    if (version) return AFXTeaserVersionToOldTeaserVersion(*version);
    return 0;
}
