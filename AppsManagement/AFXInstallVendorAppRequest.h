#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXInstallVendorAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for installing the vendor app (the instance being installed): performed as
// installVendorApp(app, shouldLaunch, installationIdentifier, callback) on the AFXAppsManagementService and answered with
// AFXInstallVendorAppResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppRequest)

public:
    static const pf::Class& responseClass() { return AFXInstallVendorAppResponse::staticClass(); }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }
    bool shouldLaunch() const { return shouldLaunch_; }
    void setShouldLaunch(bool shouldLaunch) { shouldLaunch_ = shouldLaunch; }

    // Names one installation: the one the install request with this identifier started.
    const std::string& installationIdentifier() const { return installationIdentifier_; }
    void setInstallationIdentifier(std::string identifier) { installationIdentifier_ = std::move(identifier); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
    std::string installationIdentifier_;
    bool shouldLaunch_ = true;
};
