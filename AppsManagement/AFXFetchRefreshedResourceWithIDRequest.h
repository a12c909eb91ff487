#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDReport.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDResponse.h"

// Asks for a resource downloaded anew, with progress: performed as
// fetchRefreshedResourceWithID(resourceID, priority, reportHandler, callback) on the
// AFXAppsManagementService and answered with AFXFetchRefreshedResourceWithIDResponse, reporting
// with AFXFetchRefreshedResourceWithIDReport.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchRefreshedResourceWithIDResponse::staticClass();
    }
    static const pf::Class* reportClass() {
        return &AFXFetchRefreshedResourceWithIDReport::staticClass();
    }
    const std::string& resourceID() const { return resourceID_; }
    void setResourceID(std::string resourceID) { resourceID_ = std::move(resourceID); }
    std::uint64_t priority() const { return priority_; }
    void setPriority(std::uint64_t priority) { priority_ = priority; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string resourceID_;
    std::uint64_t priority_ = 0;
};
