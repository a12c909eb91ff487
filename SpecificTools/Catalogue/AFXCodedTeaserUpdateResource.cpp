/*
 * Reflects the old-form from and to teaser version numbers on top of the app resource's
 * properties, and maps the teaser update to its stored twin class.
 */
#include "SpecificTools/Catalogue/AFXCodedTeaserUpdateResource.h"

#include "SpecificTools/Catalogue/AFXManagedTeaserUpdateResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedTeaserUpdateResource, AFXCodedAppResource,
                          p.property("fromTeaserAppVersion", &AFXCodedTeaserUpdateResource::fromTeaserAppVersion_);
                          p.property("toTeaserAppVersion", &AFXCodedTeaserUpdateResource::toTeaserAppVersion_);)

const pf::Class* AFXCodedTeaserUpdateResource::classForManagedInstance() const { return &AFXManagedTeaserUpdateResource::staticClass(); }
