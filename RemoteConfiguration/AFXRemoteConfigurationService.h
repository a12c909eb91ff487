#pragma once

#include <functional>

#include "RemoteConfiguration/AFXRemoteConfiguration.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's remote configuration service (one per environment).
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXRemoteConfigurationService {
public:
    virtual ~AFXRemoteConfigurationService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void fetchRemoteConfigurationWithCallback(
        AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) = 0;
};
