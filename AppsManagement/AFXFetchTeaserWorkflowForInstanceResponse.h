#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchTeaserWorkflowForInstanceRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchTeaserWorkflowForInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceResponse)

public:
    pf::Ref<AFXTeaserWorkflow> workflow;

    using Fields =
        AFXFields<AFXField<"workflow", &AFXFetchTeaserWorkflowForInstanceResponse::workflow>>;
};
