#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppWorkflowResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for the app's current installation workflow: performed as fetchAppWorkflowForApp(app,
// callback) on the AFXAppsManagementService and answered with AFXFetchAppWorkflowResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppWorkflowRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppWorkflowRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchAppWorkflowResponse::staticClass(); }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
};
