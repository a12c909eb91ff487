/*
 * Carries a resource ID and a download priority to
 * AFXAppsManagementService::fetchRefreshedResourceWithID. It is declared as a reporting request,
 * so it pairs AFXFetchRefreshedResourceWithIDReport progress with the
 * AFXFetchRefreshedResourceWithIDResponse that holds the resource.
 */
#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDReport.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for a resource downloaded anew, with progress.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDRequest
    : public AFXDeclaredRequest<AFXFetchRefreshedResourceWithIDRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDRequest)

public:
    // Listed first in the Declaration, under the key "resourceID".
    std::string resourceID;
    // Unsigned 64-bit and 0 by default; its field entry passes no default value of its own, unlike
    // the true given for the flag in AFXInstallVendorAppInsteadOfInstanceRequest.
    std::uint64_t priority = 0;

    using Declaration = AFXReportingRequestDeclaration<
        &AFXAppsManagementService::fetchRefreshedResourceWithID,
        AFXFetchRefreshedResourceWithIDResponse, AFXFetchRefreshedResourceWithIDReport,
        AFXField<"resourceID", &AFXFetchRefreshedResourceWithIDRequest::resourceID>,
        AFXField<"priority", &AFXFetchRefreshedResourceWithIDRequest::priority>>;
};
