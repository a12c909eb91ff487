#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorUpdateResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedAppResource, AFXCodedResource,
                          p.property("appID", &AFXCodedAppResource::appID_);
                          p.configureClass([](auto& c) { c.abstract(); });)

namespace {

// An app's resources of every kind travel as this base; naming them here links them (and so
// registers their classes for unarchiving) into every program that can receive one.
[[maybe_unused]] const pf::Class* const kKinds[] = {
    &AFXCodedScreenshotResource::staticClass(),   &AFXCodedTeaserInstallResource::staticClass(),
    &AFXCodedTeaserUpdateResource::staticClass(), &AFXCodedVendorInstallResource::staticClass(),
    &AFXCodedVendorUpdateResource::staticClass(), &AFXCodedAppIconResource::staticClass()};

}  // namespace
