#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXStopInstallVendorAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for stopping a vendor app installation.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopInstallVendorAppRequest
    : public AFXDeclaredRequest<AFXStopInstallVendorAppRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXStopInstallVendorAppRequest)

public:
    pf::Ref<AFXCodedApp> app;
    // Names one installation: the one the install request with this identifier started.
    std::string installationIdentifier;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::stopInstallVendorApp,
                              AFXStopInstallVendorAppResponse,
                              AFXField<"app", &AFXStopInstallVendorAppRequest::app>,
                              AFXField<"installationIdentifier",
                                       &AFXStopInstallVendorAppRequest::installationIdentifier>>;
};
