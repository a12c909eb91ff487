/*
 * Implements resource helpers that work on either twin: kind names, identity by the "identifier"
 * key, SHA-1 identifiers for download URLs, choice of installers from a set, and the minimum-OS
 * check for internal updates. Values are read by key, so a coded or a managed resource can be
 * passed; AFXResourceKindOf is the one place that tells the twins apart by type. Both selections
 * break ties by the smaller identifier, so their answer does not depend on the set's iteration
 * order.
 */
#include "SpecificTools/Catalogue/AFXResource.h"

#include <array>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Format.h"
#include "Platform/System/Digest.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"
#include "SpecificTools/Catalogue/AFXManagedResource.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

namespace {

struct KindNames {
    std::string_view description;
    std::optional<std::string_view> statsdID;
};

// Indexed by the AFXResourceKind value, so the order must follow the enum; index 4 is
// VendorInstall, giving "vendorAppInstall" and "vendor_app". Undefined has no statsd name.
constexpr std::array<KindNames, 8> kKindNames{{
    {"undefined", std::nullopt},
    {"screenshot", "screenshot"},
    {"teaserAppInstall", "teaser_app"},
    {"teaserAppUpdate", "teaser_app_update"},
    {"vendorAppInstall", "vendor_app"},
    {"vendorAppUpdate", "vendor_app_update"},
    {"internalAppUpdate", "internal_update"},
    {"appIcon", "app_icon"},
}};

// Accepts 0 through 7; negative or larger values give nullopt instead of an out-of-range index.
bool isKnownKind(std::int64_t kind) { return kind >= 0 && kind < static_cast<std::int64_t>(kKindNames.size()); }

// Used for tie-breaks, where identifiers are compared as plain strings.
std::string identifierOf(const pf::Object& resource) { return std::string(resource.valueForKey("identifier").stringView()); }

}  // namespace

std::optional<std::string_view> AFXResourceKindGetDescription(std::int64_t kind) {
    if (!isKnownKind(kind)) return std::nullopt;
    return kKindNames[static_cast<std::size_t>(kind)].description;
}

std::optional<std::string_view> AFXResourceKindGetStatsdID(std::int64_t kind) {
    if (!isKnownKind(kind)) return std::nullopt;
    return kKindNames[static_cast<std::size_t>(kind)].statsdID;
}

bool AFXIsResource(const pf::Object& object) { return AFXResourceKindOf(object).has_value(); }

std::optional<AFXResourceKind> AFXResourceKindOf(const pf::Object& object) {
    // The coded twin is checked first; an object of neither class gives nullopt, which makes
    // AFXIsResource false.
    if (const auto* coded = dynamic_cast<const AFXCodedResource*>(&object)) return coded->kind();
    if (const auto* managed = dynamic_cast<const AFXManagedResource*>(&object)) return managed->kind();
    return std::nullopt;
}

// Hashes the identifier value alone, matching AFXResourceIsEqual, so equal resources of either
// twin hash alike.
std::size_t AFXResourceHash(const pf::Object& resource) { return resource.valueForKey("identifier").hash(); }

bool AFXResourceIsEqual(const pf::Object& resource, const pf::Object& other) {
    // Any kind or twin counts as equal when the identifiers match; the kinds themselves are not
    // compared.
    return AFXIsResource(other) && resource.valueForKey("identifier") == other.valueForKey("identifier");
}

std::string AFXResourceDescription(std::string_view baseDescription, const pf::Object& resource) {
    return pf::format("%@, identifier = %@, downloadURL = %@, status = %@", std::string(baseDescription),
                      resource.valueForKey("identifier").description(), resource.valueForKey("downloadURL").description(),
                      resource.valueForKey("status").description());
}

// No separator is put between the URL and the suffix: "…/a.zip" with suffix "x" hashes the text
// "…/a.zipx".
std::string AFXResourceIdentifierForURL(const pf::URL& downloadURL, std::string_view suffix) {
    std::string text = downloadURL.absoluteString();
    text.append(suffix);
    return pf::sha1HexString(pf::Data::fromString(text));
}

pf::Ref<pf::Object> AFXVendorInstallResourceForVersion(const pf::Object& version, const pf::Set& resources) {
    const pf::Value versionID = version.valueForKey("identifier");
    // A version without a string identifier matches nothing.
    if (!versionID.string()) return nullptr;
    pf::Ref<pf::Object> found;
    std::string foundIdentifier;
    for (const pf::Value& member : resources) {
        auto resource = member.object();
        if (!resource || AFXResourceKindOf(*resource) != AFXResourceKind::VendorInstall) continue;
        // Only installers whose appVersionID equals the version's identifier count.
        if (!(resource->valueForKey("appVersionID") == versionID)) continue;
        std::string identifier = identifierOf(*resource);
        // Keeps the smallest identifier seen; identifiers "b" then "a" end with "a", as does the
        // reverse order.
        if (!found || identifier < foundIdentifier) {
            found = std::move(resource);
            foundIdentifier = std::move(identifier);
        }
    }
    return found;
}

pf::Ref<pf::Object> AFXLatestTeaserInstallResourceFromResources(const pf::Set& resources) {
    pf::Ref<pf::Object> latest;
    for (const pf::Value& member : resources) {
        auto resource = member.object();
        if (!resource || AFXResourceKindOf(*resource) != AFXResourceKind::TeaserInstall) continue;
        if (latest) {
            const auto ordering = KTCompareVersion(resource->valueForKey("appVersion").stringView(),
                                                   latest->valueForKey("appVersion").stringView());
            // A candidate older than the current best is skipped.
            if (ordering == KTVersionComparator::OrderedAscending) continue;
            // At the same version the current best stays unless the candidate's identifier is
            // smaller; "2.0" with "x" replaces "2.0" with "y".
            if (ordering == KTVersionComparator::OrderedSame &&
                identifierOf(*resource) >= identifierOf(*latest)) {
                continue;
            }
        }
        // Taken when it is the first match, a newer version, or the smaller identifier at a tie.
        latest = std::move(resource);
    }
    return latest;
}

bool AFXVerifyInternalUpdateVersionSupport(const pf::Object& resource, pf::Ref<pf::Error>* error) {
    return AFXVerifyInternalUpdateVersionSupportForOSVersion(resource, KTSystemInfo::OSVersion(), error);
}

bool AFXVerifyInternalUpdateVersionSupportForOSVersion(const pf::Object& resource, std::string_view osVersion,
                                                       pf::Ref<pf::Error>* error) {
    const pf::Value minOSVersion = resource.valueForKey("minOSVersion");
    // Without a string minOSVersion there is nothing to check.
    if (!minOSVersion.string()) return true;
    // Passes unless the minimum is above the running version. A minimum of 12.0 passes on 12.0 or
    // 13.1 and fails on 11.6.
    if (KTCompareVersion(*minOSVersion.string(), osVersion) != KTVersionComparator::OrderedDescending) return true;
    // The error is set only when the caller passes a pointer.
    if (error) *error = afx_incompatibleInternalOSVersion(*minOSVersion.string(), osVersion);
    return false;
}
