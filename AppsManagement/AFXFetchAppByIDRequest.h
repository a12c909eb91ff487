#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppByIDResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the app of a numeric ID.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByIDRequest
    : public AFXDeclaredRequest<AFXFetchAppByIDRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByIDRequest)

public:
    std::int64_t appID = 0;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppWithID, AFXFetchAppByIDResponse,
                              AFXField<"appID", &AFXFetchAppByIDRequest::appID>>;
};
