#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for a user notification of new apps (answered at once).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationOfBrandNewAppsRequest
    : public AFXDeclaredRequest<AFXPresentUserNotificationOfBrandNewAppsRequest,
                                AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsRequest)

public:
    pf::Set brandNewApps;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::presentUserNotificationOfBrandNewApps,
        AFXPresentUserNotificationOfBrandNewAppsResponse,
        AFXField<"brandNewApps", &AFXPresentUserNotificationOfBrandNewAppsRequest::brandNewApps,
                 &AFXCodedApp::staticClass>>;
};
