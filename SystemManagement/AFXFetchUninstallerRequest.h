#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchUninstallerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the program that uninstalls (type 1: the desktop client).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchUninstallerRequest
    : public AFXDeclaredRequest<AFXFetchUninstallerRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchUninstallerRequest)

public:
    std::int64_t uninstallType = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::fetchUninstallerExecutableInfoWithType,
        AFXFetchUninstallerResponse,
        AFXField<"uninstallType", &AFXFetchUninstallerRequest::uninstallType>>;
};
