#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFinderSyncExtensionLaunchResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the news that the file-manager extension started.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFinderSyncExtensionLaunchRequest
    : public AFXDeclaredRequest<AFXFinderSyncExtensionLaunchRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchRequest)

public:
    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::notifyFinderSyncExtensionLaunchedWithCallback,
        AFXFinderSyncExtensionLaunchResponse>;
};
