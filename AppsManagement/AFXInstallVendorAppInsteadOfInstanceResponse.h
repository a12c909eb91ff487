#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXInstallVendorAppInsteadOfInstanceRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppInsteadOfInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceResponse)

public:
    pf::URL temporaryAppURL;

    using Fields =
        AFXFields<AFXField<"temporaryAppURL",
                           &AFXInstallVendorAppInsteadOfInstanceResponse::temporaryAppURL>>;
};
