#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for installing the vendor app in place of a teaser.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppInsteadOfInstanceRequest
    : public AFXDeclaredRequest<AFXInstallVendorAppInsteadOfInstanceRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceRequest)

public:
    pf::Ref<AFXTeaserAppInstance> instance;
    bool shouldReplaceIfTeaserWillQuit = true;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::installVendorAppInsteadOfInstance,
        AFXInstallVendorAppInsteadOfInstanceResponse,
        AFXField<"instance", &AFXInstallVendorAppInsteadOfInstanceRequest::instance>,
        AFXField<"shouldReplaceIfTeaserWillQuit",
                 &AFXInstallVendorAppInsteadOfInstanceRequest::shouldReplaceIfTeaserWillQuit,
                 true>>;
};
