#pragma once

#include <cstdint>

#include "Recommendations/AFXFetchRecommendedAppResponse.h"
#include "Recommendations/AFXRecommendationsRequest.h"

// Asks for the apps recommended beside an app: performed as fetchRecommendedAppForAppID(appID,
// callback) on the AFXRecommendationsService and answered with AFXFetchRecommendedAppResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRecommendedAppRequest : public AFXRecommendationsRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRecommendedAppRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchRecommendedAppResponse::staticClass();
    }
    std::int64_t appID() const { return appID_; }
    void setAppID(std::int64_t appID) { appID_ = appID; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t appID_ = 0;
};
