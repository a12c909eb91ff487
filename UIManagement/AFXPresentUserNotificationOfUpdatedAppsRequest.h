/*
 * Describes the request that carries a set of updated apps to the service's
 * presentUserNotificationOfUpdatedApps operation. Its Declaration binds that operation, the empty
 * response class and the single field "updatedApps". The client sends it without a callback.
 */
#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for a user notification of updated apps (answered at once).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationOfUpdatedAppsRequest
    : public AFXDeclaredRequest<AFXPresentUserNotificationOfUpdatedAppsRequest,
                                AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationOfUpdatedAppsRequest)

public:
    // Coded under "updatedApps". The field's declaration names three element classes
    // (AFXAppInstance, AFXTeaserAppInstance, AFXVendorAppInstance), so the set may mix instances
    // of these kinds.
    pf::Set updatedApps;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::presentUserNotificationOfUpdatedApps,
        AFXPresentUserNotificationOfUpdatedAppsResponse,
        AFXField<"updatedApps", &AFXPresentUserNotificationOfUpdatedAppsRequest::updatedApps,
                 &AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                 &AFXVendorAppInstance::staticClass>>;
};
