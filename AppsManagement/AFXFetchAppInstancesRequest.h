#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppInstancesResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for every app instance on this computer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesRequest
    : public AFXDeclaredRequest<AFXFetchAppInstancesRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppInstancesWithCallback,
                              AFXFetchAppInstancesResponse>;
};
