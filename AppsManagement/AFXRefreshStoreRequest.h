#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXRefreshStoreResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for refreshing the catalogue.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRefreshStoreRequest
    : public AFXDeclaredRequest<AFXRefreshStoreRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXRefreshStoreRequest)

public:
    bool initiatedByUser = false;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::refreshStoreInitiatedByUser, AFXRefreshStoreResponse,
        AFXField<"initiatedByUser", &AFXRefreshStoreRequest::initiatedByUser>>;
};
