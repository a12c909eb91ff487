/*
 * Registers the internal update's version, download date and minimum system version as reflected
 * properties on top of the base resource's, and maps the class to its stored twin.
 */
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"

#include "SpecificTools/Catalogue/AFXManagedInternalUpdateResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedInternalUpdateResource, AFXCodedResource,
                          p.property("version", &AFXCodedInternalUpdateResource::version_);
                          p.property("downloadedDate", &AFXCodedInternalUpdateResource::downloadedDate_);
                          p.property("minOSVersion", &AFXCodedInternalUpdateResource::minOSVersion_);)

const pf::Class* AFXCodedInternalUpdateResource::classForManagedInstance() const { return &AFXManagedInternalUpdateResource::staticClass(); }
