#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXChangeStatusItemVisibilityResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for showing or hiding the status item.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXChangeStatusItemVisibilityRequest
    : public AFXDeclaredRequest<AFXChangeStatusItemVisibilityRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityRequest)

public:
    bool isVisible = false;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::changeStatusItemVisibilityToState,
        AFXChangeStatusItemVisibilityResponse,
        AFXField<"isVisible", &AFXChangeStatusItemVisibilityRequest::isVisible>>;
};
