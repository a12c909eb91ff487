#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"

// The answer to AFXFetchTeaserWorkflowForInstanceRequest: "workflow".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchTeaserWorkflowForInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceResponse)

public:
    const pf::Ref<AFXTeaserWorkflow>& workflow() const { return workflow_; }
    void setWorkflow(pf::Ref<AFXTeaserWorkflow> workflow) { workflow_ = std::move(workflow); }

private:
    pf::Ref<AFXTeaserWorkflow> workflow_;
};
