#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

KT_DEFINE_REFLECTED_CLASS(AFXCodedAppResource, AFXCodedResource,
                          p.property("appID", &AFXCodedAppResource::appID_);
                          p.configureClass([](auto& c) { c.abstract(); });)
