/*
 * Reflects the version identifier of a vendor installer, maps the class to its stored twin, and
 * builds installers tied to one application version.
 */
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"

#include "SpecificTools/Catalogue/AFXManagedVendorInstallResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedVendorInstallResource, AFXCodedAppResource,
                          p.property("appVersionID", &AFXCodedVendorInstallResource::appVersionID_);)

const pf::Class* AFXCodedVendorInstallResource::classForManagedInstance() const { return &AFXManagedVendorInstallResource::staticClass(); }

pf::Ref<AFXCodedVendorInstallResource> AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(const pf::URL& downloadURL, const pf::Object& app,
                                                          std::string appVersionID) {
    auto resource = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedVendorInstallResource>(downloadURL, app);
    // Overwrites the URL-only identifier from the base factory, so one URL serving two versions
    // yields two resources that compare unequal.
    resource->identifier_ = AFXResourceIdentifierForURL(downloadURL, appVersionID);
    resource->appVersionID_ = std::move(appVersionID);
    return resource;
}
