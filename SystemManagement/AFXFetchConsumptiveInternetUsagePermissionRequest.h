/*
 * Holds the inputs for a metered-connection permission request. Its Declaration names
 * AFXSystemManagementService::fetchConsumptiveInternetUsagePermissionWithReason as the handler and
 * AFXFetchConsumptiveInternetUsagePermissionResponse as the answer, and it lists both members
 * under the field names "reason" and "canAskUser".
 */
#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for permission to use a metered connection.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchConsumptiveInternetUsagePermissionRequest
    : public AFXDeclaredRequest<AFXFetchConsumptiveInternetUsagePermissionRequest,
                                AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionRequest)

public:
    // An unsigned 64-bit code that stays 0 unless the caller sets it; it is sent under the field
    // name "reason".
    std::uint64_t reason = 0;
    // Starts as false and goes out under the field name "canAskUser".
    bool canAskUser = false;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::fetchConsumptiveInternetUsagePermissionWithReason,
        AFXFetchConsumptiveInternetUsagePermissionResponse,
        AFXField<"reason", &AFXFetchConsumptiveInternetUsagePermissionRequest::reason>,
        AFXField<"canAskUser", &AFXFetchConsumptiveInternetUsagePermissionRequest::canAskUser>>;
};
