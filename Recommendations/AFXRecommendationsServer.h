#pragma once

#include <string_view>

#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"

// The base of the object that serves the recommendations service of one customer: every operation
// answers the missing-service error until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXRecommendationsServer : public AFXRegularManagementServer,
                                 public AFXRecommendationsService {
    PF_DECLARE_CLASS(AFXRecommendationsServer)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXCustomerServiceID::staticClass(); }

protected:
    AFXRecommendationsServer() = default;
};
