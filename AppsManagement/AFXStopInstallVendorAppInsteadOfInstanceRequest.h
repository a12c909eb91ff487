#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXStopInstallVendorAppInsteadOfInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for stopping the installation in place of a teaser.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopInstallVendorAppInsteadOfInstanceRequest
    : public AFXDeclaredRequest<AFXStopInstallVendorAppInsteadOfInstanceRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceRequest)

public:
    pf::Ref<AFXTeaserAppInstance> instance;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::stopInstallVendorAppInsteadOfInstance,
        AFXStopInstallVendorAppInsteadOfInstanceResponse,
        AFXField<"instance", &AFXStopInstallVendorAppInsteadOfInstanceRequest::instance>>;
};
