#pragma once

#include "Recommendations/AFXRecommendationsResponse.h"
#include "Recommendations/AFXRecommendedApp.h"

// The answer to AFXFetchRecommendedAppRequest: "recommendedApp".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRecommendedAppResponse : public AFXRecommendationsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRecommendedAppResponse)

public:
    const pf::Ref<AFXRecommendedApp>& recommendedApp() const { return recommendedApp_; }
    void setRecommendedApp(pf::Ref<AFXRecommendedApp> recommendedApp) {
        recommendedApp_ = std::move(recommendedApp);
    }

private:
    pf::Ref<AFXRecommendedApp> recommendedApp_;
};
