/*
 * Pairs a numeric app ID with a string version ID for
 * AFXAppsManagementService::fetchScreenshotsForAppWithID. The answer,
 * AFXFetchScreenshotsForAppVersionWithIDResponse, returns its screenshots in a pf::Array rather
 * than the pf::Set the other answers use.
 */
#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchScreenshotsForAppVersionWithIDResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the screenshots of an app's version.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchScreenshotsForAppVersionWithIDRequest
    : public AFXDeclaredRequest<AFXFetchScreenshotsForAppVersionWithIDRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDRequest)

public:
    // The app is named by a 64-bit number but its version by a string, so the two IDs cannot be
    // swapped; 0 is the default.
    std::int64_t appID = 0;
    // Second field of the Declaration, after appID, under the key "appVersionID".
    std::string appVersionID;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::fetchScreenshotsForAppWithID,
        AFXFetchScreenshotsForAppVersionWithIDResponse,
        AFXField<"appID", &AFXFetchScreenshotsForAppVersionWithIDRequest::appID>,
        AFXField<"appVersionID", &AFXFetchScreenshotsForAppVersionWithIDRequest::appVersionID>>;
};
