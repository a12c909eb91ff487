#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for stopping a vendor app installation: performed as stopInstallVendorApp(app, installationIdentifier, callback) on
// the AFXAppsManagementService and answered with AFXStopInstallVendorAppResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopInstallVendorAppRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStopInstallVendorAppRequest)

public:
    static const pf::Class& responseClass() {
        return AFXStopInstallVendorAppResponse::staticClass();
    }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }

    // Names one installation: the one the install request with this identifier started.
    const std::string& installationIdentifier() const { return installationIdentifier_; }
    void setInstallationIdentifier(std::string identifier) { installationIdentifier_ = std::move(identifier); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
    std::string installationIdentifier_;
};
