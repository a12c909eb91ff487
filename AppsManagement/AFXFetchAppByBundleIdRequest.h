#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppByBundleIdResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the app of a bundle identifier.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByBundleIdRequest
    : public AFXDeclaredRequest<AFXFetchAppByBundleIdRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByBundleIdRequest)

public:
    std::string bundleId;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppWithBundleId,
                              AFXFetchAppByBundleIdResponse,
                              AFXField<"bundleId", &AFXFetchAppByBundleIdRequest::bundleId>>;
};
