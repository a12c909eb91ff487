#pragma once

#include <cstdint>
#include <optional>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchAppsResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the apps of a collection (all apps without one).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppsRequest
    : public AFXDeclaredRequest<AFXFetchAppsRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppsRequest)

public:
    std::optional<std::int64_t> collectionID;

    using Declaration =
        AFXRequestDeclaration<&AFXAppsManagementService::fetchAppsForCollectionWithID,
                              AFXFetchAppsResponse,
                              AFXField<"collectionID", &AFXFetchAppsRequest::collectionID>>;
};
