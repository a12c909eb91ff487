#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchSignInWorkflowResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the sign-in workflow under way.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchSignInWorkflowRequest
    : public AFXDeclaredRequest<AFXFetchSignInWorkflowRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchSignInWorkflowRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::fetchSignInWorkflowWithCallback,
                              AFXFetchSignInWorkflowResponse>;
};
