#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppWorkflowResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the app's current installation workflow.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppWorkflowRequest
    : public AFXDeclaredRequest<AFXFetchAppWorkflowRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppWorkflowRequest)

public:
    pf::Ref<AFXCodedApp> app;

    using Declaration = AFXRequestDeclaration<&AFXAppsManagementService::fetchAppWorkflowForApp,
                                              AFXFetchAppWorkflowResponse,
                                              AFXField<"app", &AFXFetchAppWorkflowRequest::app>>;
};
