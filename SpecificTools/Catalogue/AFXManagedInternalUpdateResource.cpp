/*
 * Registers the stored internal-update resource class directly under AFXManagedResource, not
 * AFXManagedAppResource, and maps it to its coded twin.
 */
#include "SpecificTools/Catalogue/AFXManagedInternalUpdateResource.h"

#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"

PF_DEFINE_CLASS(AFXManagedInternalUpdateResource, AFXManagedResource)

const pf::Class& AFXManagedInternalUpdateResource::classForCodedInstance() const { return AFXCodedInternalUpdateResource::staticClass(); }
