/*
 * Registers the stored screenshot resource class under AFXManagedAppResource and maps it to its
 * coded twin.
 */
#include "SpecificTools/Catalogue/AFXManagedScreenshotResource.h"

#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"

PF_DEFINE_CLASS(AFXManagedScreenshotResource, AFXManagedAppResource)

const pf::Class& AFXManagedScreenshotResource::classForCodedInstance() const { return AFXCodedScreenshotResource::staticClass(); }
