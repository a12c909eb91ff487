#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Set.h"
#include "Recommendations/AFXRecommendedApp.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's recommendations service (one per customer). Each
// answers the missing-service error until the serving object implements it.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXRecommendationsService {
public:
    static constexpr std::string_view serviceName = AFXRecommendationsServiceName;
    virtual ~AFXRecommendationsService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void fetchRecommendedAppForAppID(
        std::int64_t /*appID*/, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchWelcomeRecommendedAppsExcludingAppIDs(const pf::Set& /*appIDsToExclude*/,
                                                            AFXResultCallback<pf::Array> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
};
