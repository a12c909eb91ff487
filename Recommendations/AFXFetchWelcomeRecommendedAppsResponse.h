#pragma once

#include "Platform/Foundation/Array.h"
#include "Recommendations/AFXRecommendationsResponse.h"
#include "Recommendations/AFXRecommendedApp.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchWelcomeRecommendedAppsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchWelcomeRecommendedAppsResponse : public AFXRecommendationsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsResponse)

public:
    pf::Array recommendedApps;

    using Fields = AFXFields<
        AFXField<"recommendedApps", &AFXFetchWelcomeRecommendedAppsResponse::recommendedApps,
                 &AFXRecommendedApp::staticClass>>;
};
