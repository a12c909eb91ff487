#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDReport.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for installing the teaser of an app, with progress.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDRequest
    : public AFXDeclaredRequest<AFXInstallTeaserAppWithIDRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDRequest)

public:
    std::int64_t appID = 0;
    std::uint64_t options = 0;

    using Declaration = AFXReportingRequestDeclaration<
        &AFXAppsManagementService::installTeaserAppWithID, AFXInstallTeaserAppWithIDResponse,
        AFXInstallTeaserAppWithIDReport,
        AFXField<"appID", &AFXInstallTeaserAppWithIDRequest::appID>,
        AFXField<"options", &AFXInstallTeaserAppWithIDRequest::options>>;
};
