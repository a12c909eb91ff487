#pragma once

#include "Recommendations/AFXFetchRecommendedAppRequest.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsRequest.h"
#include "SpecificTools/Services/AFXRequestList.h"

// The recommendations service's catalogue: its request classes.
using AFXRecommendationsRequests =
    AFXRequestList<AFXFetchRecommendedAppRequest, AFXFetchWelcomeRecommendedAppsRequest>;
