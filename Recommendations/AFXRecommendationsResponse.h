#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessResponse.h"

// The base of the recommendations service's responses.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRecommendationsResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXRecommendationsResponse)
};
