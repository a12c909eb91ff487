#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchInternalUpdateResponse.h"

// Asks for the update of the desktop client after a version: performed as
// fetchInternalUpdateForVersion(currentVersion, callback) on the AFXAppsManagementService and
// answered with AFXFetchInternalUpdateResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchInternalUpdateRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchInternalUpdateRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchInternalUpdateResponse::staticClass();
    }
    const std::string& currentVersion() const { return currentVersion_; }
    void setCurrentVersion(std::string currentVersion) {
        currentVersion_ = std::move(currentVersion);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string currentVersion_;
};
