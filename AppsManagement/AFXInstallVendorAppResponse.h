#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXInstallVendorAppRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppResponse)

public:
    pf::Ref<AFXAppInstance> instance;

    using Fields = AFXFields<AFXField<"instance", &AFXInstallVendorAppResponse::instance>>;
};
