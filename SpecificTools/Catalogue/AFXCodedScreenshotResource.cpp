/*
 * Reflects the screenshot service's identifier on top of the app resource's properties, and maps
 * the screenshot resource to its stored twin class.
 */
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"

#include "SpecificTools/Catalogue/AFXManagedScreenshotResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedScreenshotResource, AFXCodedAppResource,
                          p.property("screenshotsServiceIdentifier", &AFXCodedScreenshotResource::screenshotsServiceIdentifier_);)

const pf::Class* AFXCodedScreenshotResource::classForManagedInstance() const { return &AFXManagedScreenshotResource::staticClass(); }
