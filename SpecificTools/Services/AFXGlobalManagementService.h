#pragma once

#include <functional>

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The part of the system management service that concerns the whole machine: the current
// environment, environments by ID, and whether the whole system may terminate. The services
// factory reaches these through its shortcuts.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXGlobalManagementService {
public:
    virtual ~AFXGlobalManagementService() = default;

    virtual void fetchCurrentEnvironmentUpdated(
        bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) = 0;
    virtual void fetchEnvironmentWithIDIsUpdated(
        const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
        AFXResultCallback<pf::Ref<AFXEnvironment>> callback) = 0;
    virtual void prepareWholeSystemForTerminationWithCallback(
        std::function<void(bool canTerminate)> callback) = 0;
};
