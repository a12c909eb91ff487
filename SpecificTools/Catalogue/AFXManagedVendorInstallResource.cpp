/*
 * Registers the stored vendor-install resource class under AFXManagedAppResource and maps it to
 * its coded twin class.
 */
#include "SpecificTools/Catalogue/AFXManagedVendorInstallResource.h"

#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"

PF_DEFINE_CLASS(AFXManagedVendorInstallResource, AFXManagedAppResource)

const pf::Class& AFXManagedVendorInstallResource::classForCodedInstance() const { return AFXCodedVendorInstallResource::staticClass(); }
