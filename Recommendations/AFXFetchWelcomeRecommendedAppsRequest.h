#pragma once

#include "Platform/Foundation/Set.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsResponse.h"
#include "Recommendations/AFXRecommendationsRequest.h"
#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the recommendations of the welcome page, leaving out some apps.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchWelcomeRecommendedAppsRequest
    : public AFXDeclaredRequest<AFXFetchWelcomeRecommendedAppsRequest, AFXRecommendationsRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsRequest)

public:
    pf::Set appIDsToExclude;

    using Declaration = AFXRequestDeclaration<
        &AFXRecommendationsService::fetchWelcomeRecommendedAppsExcludingAppIDs,
        AFXFetchWelcomeRecommendedAppsResponse,
        AFXField<"appIDsToExclude", &AFXFetchWelcomeRecommendedAppsRequest::appIDsToExclude,
                 &pf::Class::number>>;
};
