/*
 * Registers the stored teaser-update resource class under AFXManagedAppResource and maps it to its
 * coded twin.
 */
#include "SpecificTools/Catalogue/AFXManagedTeaserUpdateResource.h"

#include "SpecificTools/Catalogue/AFXCodedTeaserUpdateResource.h"

PF_DEFINE_CLASS(AFXManagedTeaserUpdateResource, AFXManagedAppResource)

const pf::Class& AFXManagedTeaserUpdateResource::classForCodedInstance() const { return AFXCodedTeaserUpdateResource::staticClass(); }
