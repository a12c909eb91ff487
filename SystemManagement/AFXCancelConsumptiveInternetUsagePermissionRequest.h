#pragma once

#include <string>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for giving a metered-connection permission back (answered at once).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCancelConsumptiveInternetUsagePermissionRequest
    : public AFXDeclaredRequest<AFXCancelConsumptiveInternetUsagePermissionRequest,
                                AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionRequest)

public:
    std::string cancellationKey;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::cancelConsumptiveInternetUsagePermission,
        AFXCancelConsumptiveInternetUsagePermissionResponse,
        AFXField<"cancellationKey",
                 &AFXCancelConsumptiveInternetUsagePermissionRequest::cancellationKey>>;
};
