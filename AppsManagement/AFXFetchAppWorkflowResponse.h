#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppWorkflowRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppWorkflowResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppWorkflowResponse)

public:
    pf::Ref<AFXAppWorkflow> workflow;

    using Fields = AFXFields<AFXField<"workflow", &AFXFetchAppWorkflowResponse::workflow>>;
};
