#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXLaunchAppRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXLaunchAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXLaunchAppResponse)

public:
    pf::Ref<AFXAppInstance> instance;

    using Fields = AFXFields<AFXField<"instance", &AFXLaunchAppResponse::instance>>;
};
