/*
 * Implements the shared app behaviour by reading values through valueForKey, so one code path
 * serves both app classes. Related versions and resources are pulled out of a set-valued key into
 * a vector. Version choices then scan or sort that vector with AFXAppVersionCompare, and support
 * checks compare the given system version with each version's minOSVersion.
 */
#include "SpecificTools/Catalogue/AFXApp.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXManagedApp.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

namespace {

// A nil or non-set value gives an empty vector, and set members that are not objects are skipped.
std::vector<pf::Ref<pf::Object>> objectsForKey(const pf::Object& object, std::string_view key) {
    std::vector<pf::Ref<pf::Object>> objects;
    const pf::Value members = object.valueForKey(key);
    if (!members.set()) return objects;
    objects.reserve(members.set()->size());
    for (const pf::Value& member : *members.set()) {
        if (auto related = member.object()) objects.push_back(std::move(related));
    }
    return objects;
}

std::int64_t majorNumber(const pf::Object& version) {
    const pf::Value value = version.valueForKey("uiVersion");
    const std::string_view uiVersion = value.stringView();
    const std::size_t dot = uiVersion.find('.');
    std::int64_t major = 0;
    // Parses the digits before the first dot. When no digits parse, major stays 0, so "12.3" gives
    // 12 while "beta" gives 0.
    std::from_chars(uiVersion.data(), uiVersion.data() + (dot == std::string_view::npos ? uiVersion.size() : dot), major);
    return major;
}

// Seconds of the release date; a version without one counts as released last.
double releaseTime(const pf::Object& version) {
    const pf::Value date = version.valueForKey("releaseDate");
    // Infinity makes an undated version compare later than any dated one, and two undated versions
    // compare equal.
    return date.date() ? date.date()->timeIntervalSince1970() : std::numeric_limits<double>::infinity();
}

}  // namespace

bool AFXIsApp(const pf::Object& object) {
    return dynamic_cast<const AFXCodedApp*>(&object) || dynamic_cast<const AFXManagedApp*>(&object);
}

// Only the identifier is hashed, matching AFXAppIsEqual, so equal apps always hash alike.
std::size_t AFXAppHash(const pf::Object& app) { return app.valueForKey("identifier").hash(); }

bool AFXAppIsEqual(const pf::Object& app, const pf::Object& other) {
    // An app of one class equals an app of the other class when the identifiers match.
    return AFXIsApp(other) && app.valueForKey("identifier") == other.valueForKey("identifier");
}

std::string AFXAppDescription(std::string_view baseDescription, const pf::Object& app) {
    return pf::format("%@, identifier = %@, bundleID = %@, name = %@", std::string(baseDescription),
                      app.valueForKey("identifier").description(), app.valueForKey("bundleIdentifier").description(),
                      app.valueForKey("name").description());
}

std::string AFXAppTeaserBundleIdentifier(const pf::Object& app) {
    std::string bundleIdentifier(app.valueForKey("bundleIdentifier").stringView());
    std::replace(bundleIdentifier.begin(), bundleIdentifier.end(), '.', '-');
    // A bundle identifier "a.b.c", for example, yields the prefix followed by "a-b-c".
    return "com.quorix.teaser." + bundleIdentifier;
}

pf::Ref<pf::Object> AFXAppFirstVersionInOrder(const pf::Object& app, KTVersionComparator::Ordering ordering) {
    KT_PARAMETER_ASSERT_TEXT(ordering == KTVersionComparator::OrderedAscending ||
                                 ordering == KTVersionComparator::OrderedDescending,
                             "ordering == NSOrderedAscending || ordering == NSOrderedDescending");
    pf::Ref<pf::Object> candidate;
    for (auto& version : objectsForKey(app, "versions")) {
        // A version replaces the candidate only when it is strictly ordered before it in the
        // requested direction; a version comparing equal keeps the one met first.
        if (!candidate || AFXAppVersionCompare(*version, *candidate) == ordering) candidate = std::move(version);
    }
    return candidate;
}

pf::Ref<pf::Object> AFXAppFirstVersion(const pf::Object& app) {
    return AFXAppFirstVersionInOrder(app, KTVersionComparator::OrderedAscending);
}

pf::Ref<pf::Object> AFXAppLatestVersion(const pf::Object& app) {
    return AFXAppFirstVersionInOrder(app, KTVersionComparator::OrderedDescending);
}

pf::Ref<pf::Object> AFXAppLatestMajorVersion(const pf::Object& app) {
    pf::Ref<pf::Object> candidate;
    for (auto& version : objectsForKey(app, "versions")) {
        if (candidate) {
            const std::int64_t major = majorNumber(*version);
            const std::int64_t candidateMajor = majorNumber(*candidate);
            // A lower major line never wins. Within the same line, a later release loses, and a
            // tie in time keeps the smaller version. For example, among 3.9, 4.0 at second 200 and
            // 4.1 at second 100, the pick is 4.1.
            if (major < candidateMajor) continue;
            if (major == candidateMajor) {
                const double time = releaseTime(*version);
                const double candidateTime = releaseTime(*candidate);
                if (time > candidateTime) continue;
                if (time == candidateTime && AFXAppVersionCompare(*version, *candidate) != KTVersionComparator::OrderedAscending) {
                    continue;
                }
            }
        }
        candidate = std::move(version);
    }
    return candidate;
}

pf::Ref<pf::Error> AFXVerifyVersionSupport(const pf::Object& /*app*/, const pf::Object& version) {
    return AFXVerifyVersionSupportForOSVersion(version, KTSystemInfo::OSVersion());
}

pf::Ref<pf::Error> AFXVerifyVersionSupportForOSVersion(const pf::Object& version, std::string_view osVersion) {
    const pf::Value minOSVersion = version.valueForKey("minOSVersion");
    // Only a system version ordered before minOSVersion fails; equal or newer passes. For example,
    // "5.15.0" against a minimum of "6.1" fails.
    if (KTCompareVersion(osVersion, minOSVersion.stringView()) == KTVersionComparator::OrderedAscending) {
        return afx_incompatibleAppVersion(version, osVersion);
    }
    return nullptr;
}

pf::Ref<pf::Object> AFXPickAppVersion(const pf::Object& app, pf::Ref<pf::Error>* error) {
    return AFXPickAppVersionForOSVersion(app, KTSystemInfo::OSVersion(), error);
}

pf::Ref<pf::Object> AFXPickAppVersionForOSVersion(const pf::Object& app, std::string_view osVersion, pf::Ref<pf::Error>* error) {
    auto versions = objectsForKey(app, "versions");
    // The sort puts the newest first, so the first supported version met is the newest supported
    // one.
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        return AFXAppVersionCompare(*a, *b) == KTVersionComparator::OrderedDescending;
    });
    pf::Ref<pf::Error> newestError;
    for (const auto& version : versions) {
        pf::Ref<pf::Error> supportError = AFXVerifyVersionSupportForOSVersion(*version, osVersion);
        if (!supportError) {
            // A success clears any error the caller passed in.
            if (error) *error = nullptr;
            return version;
        }
        // Only the first failure, which belongs to the newest version, is kept for the caller.
        if (!newestError) newestError = std::move(supportError);
    }
    if (error) *error = std::move(newestError);
    return nullptr;
}

pf::Ref<pf::Object> AFXGetAppIconResource(const pf::Object& app) {
    pf::Ref<pf::Object> icon;
    for (auto& resource : objectsForKey(app, "resources")) {
        if (AFXResourceKindOf(*resource) != AFXResourceKind::AppIcon) continue;
        // Identifiers compare as bytes, so "10" wins over "9".
        if (!icon || resource->valueForKey("identifier").stringView() < icon->valueForKey("identifier").stringView()) {
            icon = std::move(resource);
        }
    }
    return icon;
}
