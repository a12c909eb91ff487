#pragma once

#include <string_view>

#include "RemoteConfiguration/AFXRemoteConfiguration.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's remote configuration service (one per environment).
// Each answers the missing-service error until the serving object implements it.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXRemoteConfigurationService {
public:
    static constexpr std::string_view serviceName = AFXRemoteConfigurationServiceName;
    virtual ~AFXRemoteConfigurationService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void fetchRemoteConfigurationWithCallback(
        AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
};
