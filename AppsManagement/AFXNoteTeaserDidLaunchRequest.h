#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXNoteTeaserDidLaunchResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Tells the service that a teaser started.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXNoteTeaserDidLaunchRequest
    : public AFXDeclaredRequest<AFXNoteTeaserDidLaunchRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchRequest)

public:
    std::int64_t appID = 0;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::noteTeaserDidLaunchWithID,
                              AFXNoteTeaserDidLaunchResponse,
                              AFXField<"appID", &AFXNoteTeaserDidLaunchRequest::appID>>;
};
