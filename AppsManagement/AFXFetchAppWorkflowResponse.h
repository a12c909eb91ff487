#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"

// The answer to AFXFetchAppWorkflowRequest: "workflow".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppWorkflowResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppWorkflowResponse)

public:
    const pf::Ref<AFXAppWorkflow>& workflow() const { return workflow_; }
    void setWorkflow(pf::Ref<AFXAppWorkflow> workflow) { workflow_ = std::move(workflow); }

private:
    pf::Ref<AFXAppWorkflow> workflow_;
};
