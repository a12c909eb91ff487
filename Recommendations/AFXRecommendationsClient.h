#pragma once

#include <string_view>

#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"

// The typed client of the recommendations service of one customer.
// Thread rule: thread-safe; callbacks run on the queue the answer arrives on.
class AFXRecommendationsClient : public AFXRegularManagementClient,
                                 public AFXRecommendationsService {
    PF_DECLARE_CLASS(AFXRecommendationsClient)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXCustomerServiceID::staticClass(); }

    void fetchRecommendedAppForAppID(
        std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) override;
    void fetchWelcomeRecommendedAppsExcludingAppIDs(const pf::Set& appIDsToExclude,
                                                    AFXResultCallback<pf::Array> callback) override;

protected:
    const AFXRequestClasses& clientRequestClasses() const override { return requestClasses(); }
};
