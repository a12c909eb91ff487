#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchStartUpStatusResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the desktop client's start-up status.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchStartUpStatusRequest
    : public AFXDeclaredRequest<AFXFetchStartUpStatusRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchStartUpStatusRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::fetchStartUpStatusWithCallback,
                              AFXFetchStartUpStatusResponse>;
};
