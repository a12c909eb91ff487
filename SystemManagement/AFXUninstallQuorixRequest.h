#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"
#include "SystemManagement/AFXUninstallQuorixResponse.h"

// Asks for uninstalling the desktop client.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUninstallQuorixRequest
    : public AFXDeclaredRequest<AFXUninstallQuorixRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXUninstallQuorixRequest)

public:
    bool force = false;

    using Declaration = AFXRequestDeclaration<&AFXSystemManagementService::uninstallQuorixForce,
                                              AFXUninstallQuorixResponse,
                                              AFXField<"force", &AFXUninstallQuorixRequest::force>>;
};
