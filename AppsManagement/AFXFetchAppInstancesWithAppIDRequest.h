#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppInstancesWithAppIDResponse.h"

// Asks for the instances of one app: performed as fetchAppInstancesWithAppID(appID, callback) on
// the AFXAppsManagementService and answered with AFXFetchAppInstancesWithAppIDResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesWithAppIDRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchAppInstancesWithAppIDResponse::staticClass();
    }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
};
