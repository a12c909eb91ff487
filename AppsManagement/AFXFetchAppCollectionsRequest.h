#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppCollectionsResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the catalogue's collections.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppCollectionsRequest
    : public AFXDeclaredRequest<AFXFetchAppCollectionsRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppCollectionsRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppCollectionsWithCallback,
                              AFXFetchAppCollectionsResponse>;
};
