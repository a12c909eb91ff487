#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXPrepareResourcesForAppReport.h"
#include "AppsManagement/AFXPrepareResourcesForAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for downloading an app's resources, with progress: performed as prepareResourcesForApp(app,
// priority, reportHandler, callback) on the AFXAppsManagementService and answered with
// AFXPrepareResourcesForAppResponse, reporting with AFXPrepareResourcesForAppReport.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPrepareResourcesForAppResponse::staticClass();
    }
    static const pf::Class* reportClass() {
        return &AFXPrepareResourcesForAppReport::staticClass();
    }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }
    std::uint64_t priority() const { return priority_; }
    void setPriority(std::uint64_t priority) { priority_ = priority; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
    std::uint64_t priority_ = 0;
};
