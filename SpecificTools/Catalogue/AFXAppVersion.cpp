/*
 * Gives the two application version classes one shared hash, equality, description, lookup and
 * order. Every value is read through valueForKey, so either class, or a mix of the two, can be
 * passed. Equality and hash both rest on identifier and appID, so equal versions always hash
 * alike. AFXAppVersionCompare falls back from the version comparator to plain text comparison, so
 * only identical texts compare as the same.
 */
#include "SpecificTools/Catalogue/AFXAppVersion.h"

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXManagedAppVersion.h"

namespace {

// Turns a three-way result such as std::string_view::compare into the comparator's ordering: -3
// gives OrderedAscending, 0 gives OrderedSame.
KTVersionComparator::Ordering orderingOf(int comparison) {
    if (comparison < 0) return KTVersionComparator::OrderedAscending;
    return comparison > 0 ? KTVersionComparator::OrderedDescending : KTVersionComparator::OrderedSame;
}

}  // namespace

bool AFXIsAppVersion(const pf::Object& object) {
    // dynamic_cast also accepts subclasses of either class; any other object is not a version.
    return dynamic_cast<const AFXCodedAppVersion*>(&object) || dynamic_cast<const AFXManagedAppVersion*>(&object);
}

std::size_t AFXAppVersionHash(const pf::Object& version) {
    // The XOR of the two hashes puts no class into the mix, so a coded and a managed version with
    // equal values hash alike, as their equality requires.
    return version.valueForKey("identifier").hash() ^ version.valueForKey("appID").hash();
}

bool AFXAppVersionIsEqual(const pf::Object& version, const pf::Object& other) {
    // Only the other object's class is checked; the first one is taken to be a version.
    if (!AFXIsAppVersion(other)) return false;
    return version.valueForKey("identifier") == other.valueForKey("identifier") &&
           version.valueForKey("appID") == other.valueForKey("appID");
}

std::string AFXAppVersionDescription(std::string_view baseDescription, const pf::Object& version) {
    return pf::format("%@, identifier = %@, uiVersion = %@", std::string(baseDescription),
                      version.valueForKey("identifier").description(), version.valueForKey("uiVersion").description());
}

pf::Ref<pf::Object> AFXAppVersionFind(const pf::Object& app, std::string_view uiVersion) {
    const pf::Value versions = app.valueForKey("versions");
    // An app without a versions set, or whose versions value is not a set, gives null.
    if (!versions.set()) return nullptr;
    // The set hands out its members in its own order, so when two versions share a uiVersion the
    // one returned depends on that order.
    for (const pf::Value& version : *versions.set()) {
        if (version.object() && version.object()->valueForKey("uiVersion").stringView() == uiVersion) return version.object();
    }
    return nullptr;
}

KTVersionComparator::Ordering AFXAppVersionCompare(const pf::Object& version, const pf::Object& otherVersion) {
    const pf::Value identifier = version.valueForKey("identifier");
    const pf::Value otherIdentifier = otherVersion.valueForKey("identifier");
    const pf::Value uiVersion = version.valueForKey("uiVersion");
    const pf::Value otherUIVersion = otherVersion.valueForKey("uiVersion");
    // The raw texts decide only when the comparator finds both the identifiers and the uiVersions
    // the same. The last step gives OrderedSame only when both uiVersion texts are identical, so
    // two versions whose texts differ in any way never compare as the same.
    if (auto ordering = KTCompareVersion(identifier.stringView(), otherIdentifier.stringView());
        ordering != KTVersionComparator::OrderedSame) {
        return ordering;
    }
    if (auto ordering = KTCompareVersion(uiVersion.stringView(), otherUIVersion.stringView());
        ordering != KTVersionComparator::OrderedSame) {
        return ordering;
    }
    if (int byText = identifier.stringView().compare(otherIdentifier.stringView()); byText != 0) return orderingOf(byText);
    return orderingOf(uiVersion.stringView().compare(otherUIVersion.stringView()));
}
