#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchResourceDownloadPriorityChangerResponse.h"

// Asks for the holder of a resource download's priority: performed as
// fetchDownloadPriorityChangerForResourceWithID(resourceID, callback) on the
// AFXAppsManagementService and answered with AFXFetchResourceDownloadPriorityChangerResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchResourceDownloadPriorityChangerRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchResourceDownloadPriorityChangerResponse::staticClass();
    }
    const std::string& resourceID() const { return resourceID_; }
    void setResourceID(std::string resourceID) { resourceID_ = std::move(resourceID); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string resourceID_;
};
