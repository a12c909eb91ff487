#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXLaunchAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for launching an app.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXLaunchAppRequest
    : public AFXDeclaredRequest<AFXLaunchAppRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXLaunchAppRequest)

public:
    pf::Ref<AFXCodedApp> app;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::launchApp, AFXLaunchAppResponse,
                              AFXField<"app", &AFXLaunchAppRequest::app>>;
};
