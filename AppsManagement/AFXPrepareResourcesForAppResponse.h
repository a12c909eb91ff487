#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXPrepareResourcesForAppRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppResponse)

public:
    pf::Set resources;

    using Fields = AFXFields<AFXField<"resources", &AFXPrepareResourcesForAppResponse::resources,
                                      &AFXCodedResource::staticClass>>;
};
