#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Set.h"
#include "Recommendations/AFXRecommendedApp.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's recommendations service (one per customer).
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXRecommendationsService {
public:
    virtual ~AFXRecommendationsService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void fetchRecommendedAppForAppID(
        std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) = 0;
    virtual void fetchWelcomeRecommendedAppsExcludingAppIDs(
        const pf::Set& appIDsToExclude, AFXResultCallback<pf::Array> callback) = 0;
};
