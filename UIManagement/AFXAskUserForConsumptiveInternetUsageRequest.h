#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXAskUserForConsumptiveInternetUsageResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for asking the user about a metered connection.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAskUserForConsumptiveInternetUsageRequest
    : public AFXDeclaredRequest<AFXAskUserForConsumptiveInternetUsageRequest,
                                AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageRequest)

public:
    std::uint64_t reason = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::askUserForConsumptiveInternetUsageWithReason,
        AFXAskUserForConsumptiveInternetUsageResponse,
        AFXField<"reason", &AFXAskUserForConsumptiveInternetUsageRequest::reason>>;
};
