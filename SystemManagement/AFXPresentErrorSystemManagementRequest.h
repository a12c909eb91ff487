#pragma once

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXPresentErrorSystemManagementResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for showing an error to the user.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentErrorSystemManagementRequest
    : public AFXDeclaredRequest<AFXPresentErrorSystemManagementRequest,
                                AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentErrorSystemManagementRequest)

public:
    pf::Ref<pf::Error> error;

    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::presentError,
                              AFXPresentErrorSystemManagementResponse,
                              AFXField<"error", &AFXPresentErrorSystemManagementRequest::error>>;
};
