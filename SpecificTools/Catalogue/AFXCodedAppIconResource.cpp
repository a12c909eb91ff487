/*
 * Registers the app icon resource for reflection with no properties of its own, and maps it to its
 * stored twin class.
 */
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"

#include "SpecificTools/Catalogue/AFXManagedAppIconResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedAppIconResource, AFXCodedAppResource,
                          (void)0;)

const pf::Class* AFXCodedAppIconResource::classForManagedInstance() const { return &AFXManagedAppIconResource::staticClass(); }
