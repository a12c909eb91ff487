#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPresentTerminationWindowResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for the window that asks to quit apps before terminating.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentTerminationWindowRequest
    : public AFXDeclaredRequest<AFXPresentTerminationWindowRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentTerminationWindowRequest)

public:
    std::int64_t reason = 0;

    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::presentTerminationWindowWithReason,
                              AFXPresentTerminationWindowResponse,
                              AFXField<"reason", &AFXPresentTerminationWindowRequest::reason>>;
};
