#pragma once

#include <string_view>

#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"

// The base of the object that serves the recommendations service of one customer: every operation
// answers the missing-service error until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXRecommendationsServer : public AFXRegularManagementServer,
                                 public AFXRecommendationsService {
    PF_DECLARE_CLASS(AFXRecommendationsServer)

public:
    static std::string_view interprocessServiceName() { return AFXRecommendationsServiceName; }
    static const pf::Class& serviceIDClass() { return AFXCustomerServiceID::staticClass(); }

    void fetchRecommendedAppForAppID(
        std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) override;
    void fetchWelcomeRecommendedAppsExcludingAppIDs(const pf::Set& appIDsToExclude,
                                                    AFXResultCallback<pf::Array> callback) override;

protected:
    AFXRecommendationsServer() = default;
    // The error an operation the serving program does not implement answers with.
    pf::Ref<pf::Error> unsupportedOperation(std::string_view operation) const;
};
