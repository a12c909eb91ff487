#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsReport.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsResponse.h"

// Asks for installing every teaser that is missing, with progress: performed as
// installAbsentTeaserAppsWithReportHandler(reportHandler, options, callback) on the
// AFXAppsManagementService and answered with AFXInstallAbsentTeaserAppsResponse, reporting with
// AFXInstallAbsentTeaserAppsReport.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXInstallAbsentTeaserAppsResponse::staticClass();
    }
    static const pf::Class* reportClass() {
        return &AFXInstallAbsentTeaserAppsReport::staticClass();
    }
    std::uint64_t options() const { return options_; }
    void setOptions(std::uint64_t options) { options_ = options; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::uint64_t options_ = 0;
};
