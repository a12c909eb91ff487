#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXNoteAppDidLaunchResponse.h"

// Asks for the news that an app started (answered at once): performed as
// noteAppDidLaunchWithID(appID, versionID) on the AFXAppsManagementService and answered with
// AFXNoteAppDidLaunchResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXNoteAppDidLaunchRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXNoteAppDidLaunchRequest)

public:
    static const pf::Class& responseClass() { return AFXNoteAppDidLaunchResponse::staticClass(); }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }
    const std::string& versionID() const { return versionID_; }
    void setVersionID(std::string versionID) { versionID_ = std::move(versionID); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
    std::string versionID_;
};
