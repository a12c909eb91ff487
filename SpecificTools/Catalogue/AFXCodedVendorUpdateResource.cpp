/*
 * Reflects the from and to version identifiers of a vendor update on top of the app resource's
 * properties, and maps the class to its stored twin.
 */
#include "SpecificTools/Catalogue/AFXCodedVendorUpdateResource.h"

#include "SpecificTools/Catalogue/AFXManagedVendorUpdateResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedVendorUpdateResource, AFXCodedAppResource,
                          p.property("fromAppVersionID", &AFXCodedVendorUpdateResource::fromAppVersionID_);
                          p.property("toAppVersionID", &AFXCodedVendorUpdateResource::toAppVersionID_);)

const pf::Class* AFXCodedVendorUpdateResource::classForManagedInstance() const { return &AFXManagedVendorUpdateResource::staticClass(); }
