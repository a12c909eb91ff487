#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXCleanupAfterInternalUpdateResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for removing what an update of the desktop client left.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCleanupAfterInternalUpdateRequest
    : public AFXDeclaredRequest<AFXCleanupAfterInternalUpdateRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::cleanupAfterInternalUpdateWithCallback,
                              AFXCleanupAfterInternalUpdateResponse>;
};
