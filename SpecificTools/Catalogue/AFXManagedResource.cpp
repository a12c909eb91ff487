/*
 * Stores a resource's status as one optional storage URL attribute and builds a fresh status
 * object from it on each read: a URL gives an exists status, none gives a missing one. Setting up
 * from a prototype reads the old status first, lets the base class copy the prototype's values,
 * then merges the two statuses and writes the result back.
 */
#include "SpecificTools/Catalogue/AFXManagedResource.h"

#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Catalogue/AFXResourceMissingStatus.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

namespace {
constexpr std::string_view kStorageURLAttribute = "statusStorageURL";
}  // namespace

// downloadedURL is read-only and depends on status.downloadedResourceURL, so a status change also
// notifies its observers.
PF_DEFINE_CLASS(AFXManagedResource, AFXManagedModelObject, {
    c.abstract();
    c.property("status", &AFXManagedResource::status, &AFXManagedResource::setStatus);
    c.readonly("downloadedURL", &AFXManagedResource::downloadedURL);
    c.dependentKey("downloadedURL", {"status.downloadedResourceURL"});
})

AFXResourceKind AFXManagedResource::kind() const {
    KT_ABSTRACT_METHOD();
    return AFXResourceKind::Undefined;
}

pf::Ref<AFXResourceStatus> AFXManagedResource::status() const {
    const pf::Value storageURL = valueForKey(kStorageURLAttribute);
    if (const pf::URL* url = storageURL.url()) return AFXResourceExistsStatus::makeWithStorageURL(*url);
    return AFXResourceMissingStatus::make();
}

void AFXManagedResource::setStatus(pf::Ref<AFXResourceStatus> status) {
    // Any other status, a missing one included, is written as nil.
    auto exists = std::dynamic_pointer_cast<AFXResourceExistsStatus>(status);
    willChangeValueForKey("status");
    setValueForKey(exists ? pf::Value(exists->storageURL()) : pf::Value(), kStorageURLAttribute);
    didChangeValueForKey("status");
}

pf::URL AFXManagedResource::downloadedURL() const { return status()->downloadedResourceURL(); }

bool AFXManagedResource::setupWithPrototype(const pf::Object& prototype) {
    // Nothing kept yet (a new object, say): the merge below would keep the prototype's status.
    if (valueForKey(kStorageURLAttribute).isNil()) return AFXManagedModelObject::setupWithPrototype(prototype);
    // Read before the base setup overwrites the attribute.
    const auto oldStatus = status();
    const bool fits = AFXManagedModelObject::setupWithPrototype(prototype);
    setStatus(AFXResourceStatus::mergeOldStatus(oldStatus, status()));
    return fits;
}
