/*
 * Registers the stored vendor-update resource class under AFXManagedAppResource and maps it to its
 * coded twin.
 */
#include "SpecificTools/Catalogue/AFXManagedVendorUpdateResource.h"

#include "SpecificTools/Catalogue/AFXCodedVendorUpdateResource.h"

PF_DEFINE_CLASS(AFXManagedVendorUpdateResource, AFXManagedAppResource)

const pf::Class& AFXManagedVendorUpdateResource::classForCodedInstance() const { return AFXCodedVendorUpdateResource::staticClass(); }
