#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchTeaserWorkflowForInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

// Asks for the workflow of a teaser instance: performed as fetchTeaserWorkflowForInstance(instance,
// callback) on the AFXAppsManagementService and answered with
// AFXFetchTeaserWorkflowForInstanceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchTeaserWorkflowForInstanceRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchTeaserWorkflowForInstanceResponse::staticClass();
    }
    const pf::Ref<AFXTeaserAppInstance>& instance() const { return instance_; }
    void setInstance(pf::Ref<AFXTeaserAppInstance> instance) { instance_ = std::move(instance); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXTeaserAppInstance> instance_;
};
