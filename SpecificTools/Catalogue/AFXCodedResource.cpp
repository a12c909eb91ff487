/*
 * Reflects the identifier, download URL and status that every resource kind inherits. Also gives
 * the shared behaviour: the abstract kind query, status changes that observers see, and equality
 * by identifier only.
 */
#include "SpecificTools/Catalogue/AFXCodedResource.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedResource, AFXCodedModelObject,
                          p.property("identifier", &AFXCodedResource::identifier_);
                          p.property("downloadURL", &AFXCodedResource::downloadURL_);
                          p.property("status", &AFXCodedResource::status_);
                          p.configureClass([](auto& c) {
                              c.abstract();
                              c.readonly("downloadedURL", &AFXCodedResource::downloadedURL);
                              // downloadedURL is computed from the status, so its observers are
                              // told whenever status.downloadedResourceURL changes.
                              c.dependentKey("downloadedURL", {"status.downloadedResourceURL"});
                          });)

AFXResourceKind AFXCodedResource::kind() const {
    // Only subclasses answer. The return after the macro just satisfies the signature.
    KT_ABSTRACT_METHOD();
    return AFXResourceKind::Undefined;
}

void AFXCodedResource::setStatus(pf::Ref<AFXResourceStatus> status) {
    // The will/did pair around the assignment lets observers of status, and of downloadedURL
    // through the dependent key, see the swap.
    willChangeValueForKey("status");
    status_ = std::move(status);
    didChangeValueForKey("status");
}

bool AFXCodedResource::isEqual(const pf::Object& other) const {
    // Two value forms compare by identifier alone, whatever their kind or URL.
    if (const auto* resource = dynamic_cast<const AFXCodedResource*>(&other)) return resource->identifier_ == identifier_;
    return AFXResourceIsEqual(*this, other);
}
