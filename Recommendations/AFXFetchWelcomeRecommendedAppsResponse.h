#pragma once

#include "Platform/Foundation/Array.h"
#include "Recommendations/AFXRecommendationsResponse.h"
#include "Recommendations/AFXRecommendedApp.h"

// The answer to AFXFetchWelcomeRecommendedAppsRequest: "recommendedApps".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchWelcomeRecommendedAppsResponse : public AFXRecommendationsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsResponse)

public:
    const pf::Array& recommendedApps() const { return recommendedApps_; }
    void setRecommendedApps(pf::Array recommendedApps) {
        recommendedApps_ = std::move(recommendedApps);
    }

private:
    pf::Array recommendedApps_;
};
