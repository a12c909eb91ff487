#pragma once

#include "SpecificTools/Catalogue/AFXSignInWorkflow.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchSignInWorkflowRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchSignInWorkflowResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchSignInWorkflowResponse)

public:
    pf::Ref<AFXSignInWorkflow> workflow;

    using Fields = AFXFields<AFXField<"workflow", &AFXFetchSignInWorkflowResponse::workflow>>;
};
