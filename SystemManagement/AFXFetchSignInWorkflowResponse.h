#pragma once

#include "SpecificTools/Catalogue/AFXSignInWorkflow.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchSignInWorkflowRequest: "workflow".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchSignInWorkflowResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchSignInWorkflowResponse)

public:
    const pf::Ref<AFXSignInWorkflow>& workflow() const { return workflow_; }
    void setWorkflow(pf::Ref<AFXSignInWorkflow> workflow) { workflow_ = std::move(workflow); }

private:
    pf::Ref<AFXSignInWorkflow> workflow_;
};
