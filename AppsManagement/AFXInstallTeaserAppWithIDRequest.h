#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDReport.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDResponse.h"

// Asks for installing the teaser of an app, with progress: performed as
// installTeaserAppWithID(appID, reportHandler, options, callback) on the AFXAppsManagementService
// and answered with AFXInstallTeaserAppWithIDResponse, reporting with
// AFXInstallTeaserAppWithIDReport.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXInstallTeaserAppWithIDResponse::staticClass();
    }
    static const pf::Class* reportClass() {
        return &AFXInstallTeaserAppWithIDReport::staticClass();
    }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }
    std::uint64_t options() const { return options_; }
    void setOptions(std::uint64_t options) { options_ = options; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
    std::uint64_t options_ = 0;
};
