/*
 * Declares the request that downloads an app's resources while sending progress: its declaration
 * is a reporting one, naming the service method, the answer type and the report type before the
 * two fields it carries.
 */
#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXPrepareResourcesForAppReport.h"
#include "AppsManagement/AFXPrepareResourcesForAppResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for downloading an app's resources, with progress.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppRequest
    : public AFXDeclaredRequest<AFXPrepareResourcesForAppRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppRequest)

public:
    // The app whose resources are fetched; the answer returns them as a set of AFXCodedResource
    // objects.
    pf::Ref<AFXCodedApp> app;
    // Starts at 0; unlike the shouldLaunch fields elsewhere, its field declaration lists no value
    // of its own.
    std::uint64_t priority = 0;

    using Declaration = AFXReportingRequestDeclaration<
        &AFXAppsManagementService::prepareResourcesForApp, AFXPrepareResourcesForAppResponse,
        AFXPrepareResourcesForAppReport, AFXField<"app", &AFXPrepareResourcesForAppRequest::app>,
        AFXField<"priority", &AFXPrepareResourcesForAppRequest::priority>>;
};
