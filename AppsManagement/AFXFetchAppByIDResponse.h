#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppByIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByIDResponse)

public:
    pf::Ref<AFXCodedApp> app;

    using Fields = AFXFields<AFXField<"app", &AFXFetchAppByIDResponse::app>>;
};
