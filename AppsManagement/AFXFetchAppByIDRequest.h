#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppByIDResponse.h"

// Asks for the app of a numeric ID: performed as fetchAppWithID(appID, callback) on the
// AFXAppsManagementService and answered with AFXFetchAppByIDResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByIDRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByIDRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchAppByIDResponse::staticClass(); }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
};
