#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPresentAboutWindowResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for showing the about window.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentAboutWindowRequest
    : public AFXDeclaredRequest<AFXPresentAboutWindowRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentAboutWindowRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::presentAboutWindowWithCallback,
                              AFXPresentAboutWindowResponse>;
};
