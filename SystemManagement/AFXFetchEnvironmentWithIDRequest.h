#pragma once

#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the environment of an ID.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchEnvironmentWithIDRequest
    : public AFXDeclaredRequest<AFXFetchEnvironmentWithIDRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDRequest)

public:
    pf::Ref<AFXEnvironmentID> environmentID;
    bool isUpdated = false;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::fetchEnvironmentWithIDIsUpdated,
        AFXFetchEnvironmentWithIDResponse,
        AFXField<"environmentID", &AFXFetchEnvironmentWithIDRequest::environmentID>,
        AFXField<"isUpdated", &AFXFetchEnvironmentWithIDRequest::isUpdated>>;
};
