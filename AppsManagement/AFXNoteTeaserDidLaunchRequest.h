#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXNoteTeaserDidLaunchResponse.h"

// Asks for the news that a teaser started (answered at once): performed as
// noteTeaserDidLaunchWithID(appID) on the AFXAppsManagementService and answered with
// AFXNoteTeaserDidLaunchResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXNoteTeaserDidLaunchRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchRequest)

public:
    static const pf::Class& responseClass() {
        return AFXNoteTeaserDidLaunchResponse::staticClass();
    }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
};
