/*
 * Registers the stored teaser-install resource class under AFXManagedAppResource and maps it to
 * its coded twin class.
 */
#include "SpecificTools/Catalogue/AFXManagedTeaserInstallResource.h"

#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"

PF_DEFINE_CLASS(AFXManagedTeaserInstallResource, AFXManagedAppResource)

const pf::Class& AFXManagedTeaserInstallResource::classForCodedInstance() const { return AFXCodedTeaserInstallResource::staticClass(); }
