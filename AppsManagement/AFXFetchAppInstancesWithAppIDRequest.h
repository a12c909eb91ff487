#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppInstancesWithAppIDResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the instances of one app.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesWithAppIDRequest
    : public AFXDeclaredRequest<AFXFetchAppInstancesWithAppIDRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDRequest)

public:
    std::int64_t appID = 0;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppInstancesWithAppID,
                              AFXFetchAppInstancesWithAppIDResponse,
                              AFXField<"appID", &AFXFetchAppInstancesWithAppIDRequest::appID>>;
};
