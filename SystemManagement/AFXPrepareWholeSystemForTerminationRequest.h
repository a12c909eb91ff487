#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXPrepareWholeSystemForTerminationResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for whether every tier agrees that the whole system terminates.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareWholeSystemForTerminationRequest
    : public AFXDeclaredRequest<AFXPrepareWholeSystemForTerminationRequest,
                                AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationRequest)

public:
    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::prepareWholeSystemForTerminationWithCallback,
        AFXPrepareWholeSystemForTerminationResponse>;
};
