#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"
#include "SystemManagement/AFXTearDownServiceResponse.h"

// Asks for tearing the service down.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXTearDownServiceRequest
    : public AFXDeclaredRequest<AFXTearDownServiceRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXTearDownServiceRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::tearDownServiceWithCallback,
                              AFXTearDownServiceResponse>;
};
