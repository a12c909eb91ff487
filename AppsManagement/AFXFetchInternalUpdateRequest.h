#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchInternalUpdateResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the update of the desktop client after a version.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchInternalUpdateRequest
    : public AFXDeclaredRequest<AFXFetchInternalUpdateRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchInternalUpdateRequest)

public:
    std::string currentVersion;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::fetchInternalUpdateForVersion, AFXFetchInternalUpdateResponse,
        AFXField<"currentVersion", &AFXFetchInternalUpdateRequest::currentVersion>>;
};
