#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXInstallVendorAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for installing the vendor app (the instance being installed).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppRequest
    : public AFXDeclaredRequest<AFXInstallVendorAppRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppRequest)

public:
    pf::Ref<AFXCodedApp> app;
    bool shouldLaunch = true;
    // Names one installation: the one the install request with this identifier started.
    std::string installationIdentifier;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::installVendorApp, AFXInstallVendorAppResponse,
        AFXField<"app", &AFXInstallVendorAppRequest::app>,
        AFXField<"shouldLaunch", &AFXInstallVendorAppRequest::shouldLaunch, true>,
        AFXField<"installationIdentifier", &AFXInstallVendorAppRequest::installationIdentifier>>;
};
