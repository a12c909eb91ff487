#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXMarkAppAsViewedResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for marking an app as seen by the user.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXMarkAppAsViewedRequest
    : public AFXDeclaredRequest<AFXMarkAppAsViewedRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXMarkAppAsViewedRequest)

public:
    pf::Ref<AFXCodedApp> app;

    using Declaration = AFXRequestDeclaration<&AFXAppsManagementService::markAppAsViewed,
                                              AFXMarkAppAsViewedResponse,
                                              AFXField<"app", &AFXMarkAppAsViewedRequest::app>>;
};
