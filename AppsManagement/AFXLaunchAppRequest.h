#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXLaunchAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for launching an app: performed as launchApp(app, callback) on the AFXAppsManagementService
// and answered with AFXLaunchAppResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXLaunchAppRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXLaunchAppRequest)

public:
    static const pf::Class& responseClass() { return AFXLaunchAppResponse::staticClass(); }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
};
