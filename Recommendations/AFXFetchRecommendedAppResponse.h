#pragma once

#include "Recommendations/AFXRecommendationsResponse.h"
#include "Recommendations/AFXRecommendedApp.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchRecommendedAppRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRecommendedAppResponse : public AFXRecommendationsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRecommendedAppResponse)

public:
    pf::Ref<AFXRecommendedApp> recommendedApp;

    using Fields =
        AFXFields<AFXField<"recommendedApp", &AFXFetchRecommendedAppResponse::recommendedApp>>;
};
