#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchTeaserWorkflowForInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the workflow of a teaser instance.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchTeaserWorkflowForInstanceRequest
    : public AFXDeclaredRequest<AFXFetchTeaserWorkflowForInstanceRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceRequest)

public:
    pf::Ref<AFXTeaserAppInstance> instance;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::fetchTeaserWorkflowForInstance,
        AFXFetchTeaserWorkflowForInstanceResponse,
        AFXField<"instance", &AFXFetchTeaserWorkflowForInstanceRequest::instance>>;
};
