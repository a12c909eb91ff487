#pragma once

#include "AppsManagement/AFXFetchAppsResponse.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXInstallTeaserAppWithIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDResponse : public AFXFetchAppsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDResponse)

public:
    pf::Ref<AFXAppInstance> installedAppInstance;

    using Fields = AFXFields<
        AFXField<"installedAppInstance", &AFXInstallTeaserAppWithIDResponse::installedAppInstance>>;
};
