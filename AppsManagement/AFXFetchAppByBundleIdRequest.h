#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppByBundleIdResponse.h"

// Asks for the app of a bundle identifier: performed as fetchAppWithBundleId(bundleId, callback) on
// the AFXAppsManagementService and answered with AFXFetchAppByBundleIdResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByBundleIdRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByBundleIdRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchAppByBundleIdResponse::staticClass(); }
    const std::string& bundleId() const { return bundleId_; }
    void setBundleId(std::string bundleId) { bundleId_ = std::move(bundleId); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string bundleId_;
};
