/*
 * Registers the stored application resource class beneath AFXManagedResource, marked abstract like
 * its parent.
 */
#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

PF_DEFINE_CLASS(AFXManagedAppResource, AFXManagedResource, c.abstract();)
