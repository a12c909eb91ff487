#pragma once

#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXFetchResourceDownloadPriorityChangerResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the holder of a resource download's priority.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchResourceDownloadPriorityChangerRequest
    : public AFXDeclaredRequest<AFXFetchResourceDownloadPriorityChangerRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerRequest)

public:
    std::string resourceID;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::fetchDownloadPriorityChangerForResourceWithID,
        AFXFetchResourceDownloadPriorityChangerResponse,
        AFXField<"resourceID", &AFXFetchResourceDownloadPriorityChangerRequest::resourceID>>;
};
