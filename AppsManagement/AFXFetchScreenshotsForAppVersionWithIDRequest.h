#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchScreenshotsForAppVersionWithIDResponse.h"

// Asks for the screenshots of an app's version: performed as fetchScreenshotsForAppWithID(appID,
// appVersionID, callback) on the AFXAppsManagementService and answered with
// AFXFetchScreenshotsForAppVersionWithIDResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchScreenshotsForAppVersionWithIDRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchScreenshotsForAppVersionWithIDResponse::staticClass();
    }
    const std::string& appVersionID() const { return appVersionID_; }
    void setAppVersionID(std::string appVersionID) { appVersionID_ = std::move(appVersionID); }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string appVersionID_;
    std::int64_t appID_ = 0;
};
