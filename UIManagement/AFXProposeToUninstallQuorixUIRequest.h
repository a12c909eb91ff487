#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXProposeToUninstallQuorixUIResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for offering to uninstall the desktop client.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUninstallQuorixUIRequest
    : public AFXDeclaredRequest<AFXProposeToUninstallQuorixUIRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::proposeToUninstallQuorixWithCallback,
                              AFXProposeToUninstallQuorixUIResponse>;
};
