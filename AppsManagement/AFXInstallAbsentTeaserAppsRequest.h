#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsReport.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for installing every teaser that is missing, with progress.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsRequest
    : public AFXDeclaredRequest<AFXInstallAbsentTeaserAppsRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsRequest)

public:
    std::uint64_t options = 0;

    using Declaration = AFXReportingRequestDeclaration<
        &AFXAppsManagementService::installAbsentTeaserAppsWithReportHandler,
        AFXInstallAbsentTeaserAppsResponse, AFXInstallAbsentTeaserAppsReport,
        AFXField<"options", &AFXInstallAbsentTeaserAppsRequest::options>>;
};
