#pragma once

#include <cstdint>

#include "Recommendations/AFXFetchRecommendedAppResponse.h"
#include "Recommendations/AFXRecommendationsRequest.h"
#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the apps recommended beside an app.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRecommendedAppRequest
    : public AFXDeclaredRequest<AFXFetchRecommendedAppRequest, AFXRecommendationsRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRecommendedAppRequest)

public:
    std::int64_t appID = 0;

    using Declaration =
        AFXRequestDeclaration<&AFXRecommendationsService::fetchRecommendedAppForAppID,
                              AFXFetchRecommendedAppResponse,
                              AFXField<"appID", &AFXFetchRecommendedAppRequest::appID>>;
};
