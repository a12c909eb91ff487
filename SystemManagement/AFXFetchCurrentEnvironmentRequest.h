#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchCurrentEnvironmentResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the current environment (fetched anew when "isUpdated").
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentEnvironmentRequest
    : public AFXDeclaredRequest<AFXFetchCurrentEnvironmentRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentRequest)

public:
    bool isUpdated = false;

    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::fetchCurrentEnvironmentUpdated,
                              AFXFetchCurrentEnvironmentResponse,
                              AFXField<"isUpdated", &AFXFetchCurrentEnvironmentRequest::isUpdated>>;
};
