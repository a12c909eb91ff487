#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXCheckForUpdatesResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for a check for updates of the desktop client.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCheckForUpdatesRequest
    : public AFXDeclaredRequest<AFXCheckForUpdatesRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXCheckForUpdatesRequest)

public:
    bool initiatedByUser = false;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::checkForUpdatesInitiatedByUser, AFXCheckForUpdatesResponse,
        AFXField<"initiatedByUser", &AFXCheckForUpdatesRequest::initiatedByUser>>;
};
