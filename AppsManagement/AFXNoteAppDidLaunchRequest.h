#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXNoteAppDidLaunchResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Tells the service that an app started.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXNoteAppDidLaunchRequest
    : public AFXDeclaredRequest<AFXNoteAppDidLaunchRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXNoteAppDidLaunchRequest)

public:
    std::int64_t appID = 0;
    std::string versionID;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::noteAppDidLaunchWithID,
                              AFXNoteAppDidLaunchResponse,
                              AFXField<"appID", &AFXNoteAppDidLaunchRequest::appID>,
                              AFXField<"versionID", &AFXNoteAppDidLaunchRequest::versionID>>;
};
