/*
 * Registers the stored app-icon resource class under AFXManagedAppResource and maps it to its
 * coded twin class.
 */
#include "SpecificTools/Catalogue/AFXManagedAppIconResource.h"

#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"

PF_DEFINE_CLASS(AFXManagedAppIconResource, AFXManagedAppResource)

const pf::Class& AFXManagedAppIconResource::classForCodedInstance() const { return AFXCodedAppIconResource::staticClass(); }
