#pragma once

#include "Platform/Foundation/Set.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsResponse.h"
#include "Recommendations/AFXRecommendationsRequest.h"

// Asks for the recommendations of the welcome page: performed as
// fetchWelcomeRecommendedAppsExcludingAppIDs(appIDsToExclude, callback) on the
// AFXRecommendationsService and answered with AFXFetchWelcomeRecommendedAppsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchWelcomeRecommendedAppsRequest : public AFXRecommendationsRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchWelcomeRecommendedAppsResponse::staticClass();
    }
    const pf::Set& appIDsToExclude() const { return appIDsToExclude_; }
    void setAppIDsToExclude(pf::Set appIDsToExclude) {
        appIDsToExclude_ = std::move(appIDsToExclude);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Set appIDsToExclude_;
};
