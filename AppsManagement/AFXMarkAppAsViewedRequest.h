#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXMarkAppAsViewedResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for marking an app as seen by the user: performed as markAppAsViewed(app, callback) on the
// AFXAppsManagementService and answered with AFXMarkAppAsViewedResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXMarkAppAsViewedRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXMarkAppAsViewedRequest)

public:
    static const pf::Class& responseClass() { return AFXMarkAppAsViewedResponse::staticClass(); }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
};
