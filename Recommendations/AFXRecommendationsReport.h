#pragma once

#include "Recommendations/AFXRecommendationsResponse.h"

// The base of the recommendations service's reports.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRecommendationsReport : public AFXRecommendationsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXRecommendationsReport)
};
