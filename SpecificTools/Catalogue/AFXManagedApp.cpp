/*
 * Splits an app's resources across six per-kind relationships and joins them again under one
 * resources key, using a table that pairs each resource entity name with its relationship. Reading
 * merges the members of every relationship into one set. Writing sorts a set by entity name and
 * replaces all six relationships. Old names and collection identifiers are kept as encoded data
 * attributes and decoded into sets of a given element class.
 */
#include "SpecificTools/Catalogue/AFXManagedApp.h"

#include <array>
#include <utility>

#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXManagedAppResource.h"
#include "SpecificTools/Catalogue/AFXStoredCollection.h"

// resources, oldNames and collectionIDs are computed keys backed by other attributes.
// teaserBundleIdentifier is re-read whenever bundleIdentifier changes.
PF_DEFINE_CLASS(AFXManagedApp, AFXManagedModelObject, {
    c.property("resources", &AFXManagedApp::resources, &AFXManagedApp::setResources);
    c.property("oldNames", &AFXManagedApp::oldNames, &AFXManagedApp::setOldNames);
    c.property("collectionIDs", &AFXManagedApp::collectionIDs, &AFXManagedApp::setCollectionIDs);
    c.readonly("teaserBundleIdentifier", &AFXManagedApp::teaserBundleIdentifier);
    c.dependentKey("teaserBundleIdentifier", {"bundleIdentifier"});
})

namespace {

// Resource entity → the app's relationship that holds its objects.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kResourceRelationships{{
    {"ScreenshotResource", "screenshotResources"},
    {"TeaserInstallResource", "teaserInstallResources"},
    {"TeaserUpdateResource", "teaserUpdateResources"},
    {"VendorInstallResource", "vendorInstallResources"},
    {"VendorUpdateResource", "vendorUpdateResources"},
    {"AppIconResource", "appIconResources"},
}};

}  // namespace

const pf::Class& AFXManagedApp::classForCodedInstance() const { return AFXCodedApp::staticClass(); }

std::string_view AFXManagedApp::resourceRelationshipForEntity(std::string_view entityName) {
    for (const auto& [entity, relationship] : kResourceRelationships) {
        if (entity == entityName) return relationship;
    }
    // An entity missing from the table gives an empty view, meaning no relationship.
    return {};
}

pf::Set AFXManagedApp::resources() const {
    pf::Set resources;
    for (const auto& [entity, relationship] : kResourceRelationships) {
        const pf::Value members = valueForKey(relationship);
        // A relationship that does not read as a set, such as an unset one, adds nothing.
        if (!members.set()) continue;
        // The members are merged into one set, so the union holds each object once.
        for (const pf::Value& member : *members.set()) resources.insert(member);
    }
    return resources;
}

void AFXManagedApp::setResources(pf::Set resources) {
    // One bucket per table row, in table order, so the same index picks both a bucket and its
    // relationship.
    std::array<pf::Array, kResourceRelationships.size()> byKind;
    for (const pf::Value& member : resources) {
        auto resource = member.objectAs<AFXManagedAppResource>();
        // Members that are not stored app resources, coded twins for example, are dropped.
        if (!resource) continue;
        for (std::size_t kind = 0; kind < kResourceRelationships.size(); ++kind) {
            // The match is by stored entity name; an entity absent from the table fills no bucket
            // and is dropped.
            if (resource->entity().name() == kResourceRelationships[kind].first) byKind[kind].push_back(member);
        }
    }
    // Sorting is done before the notification, so observers see one change of resources spanning
    // all six writes.
    willChangeValueForKey("resources");
    // Every relationship is written, empty buckets included, so setting an empty set clears all
    // six.
    for (std::size_t kind = 0; kind < kResourceRelationships.size(); ++kind) {
        setValueForKey(pf::Value(std::move(byKind[kind])), kResourceRelationships[kind].second);
    }
    didChangeValueForKey("resources");
}

// Decodes the stored data as a set of strings; collectionIDs does the same with numbers.
pf::Set AFXManagedApp::oldNames() const { return AFXStoredSet(valueForKey("oldNamesData"), pf::Class::string()); }

void AFXManagedApp::setOldNames(pf::Set names) {
    willChangeValueForKey("oldNames");
    // The whole set is encoded into one data attribute, so each change rewrites it; the will/did
    // pair announces it under oldNames.
    setValueForKey(AFXStoredCollectionData(pf::Value(std::move(names))), "oldNamesData");
    didChangeValueForKey("oldNames");
}

pf::Set AFXManagedApp::collectionIDs() const { return AFXStoredSet(valueForKey("collectionIDsData"), pf::Class::number()); }

void AFXManagedApp::setCollectionIDs(pf::Set identifiers) {
    willChangeValueForKey("collectionIDs");
    setValueForKey(AFXStoredCollectionData(pf::Value(std::move(identifiers))), "collectionIDsData");
    didChangeValueForKey("collectionIDs");
}
