#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppByBundleIdRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByBundleIdResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByBundleIdResponse)

public:
    pf::Ref<AFXCodedApp> app;

    using Fields = AFXFields<AFXField<"app", &AFXFetchAppByBundleIdResponse::app>>;
};
