#pragma once

#include <functional>

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The part of the system management service that concerns the whole machine: the current
// environment, environments by ID, and whether the whole system may terminate. The services
// factory reaches these through its shortcuts.
// Each operation answers the missing-service error until the serving object implements it.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXGlobalManagementService {
public:
    virtual ~AFXGlobalManagementService() = default;

    virtual void fetchCurrentEnvironmentUpdated(
        bool /*isUpdated*/, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
    virtual void fetchEnvironmentWithIDIsUpdated(
        const pf::Ref<AFXEnvironmentID>& /*environmentID*/, bool /*isUpdated*/,
        AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
    virtual void prepareWholeSystemForTerminationWithCallback(
        std::function<void(bool canTerminate)> callback) {
        afx::management::answerUnsupported(AFXSystemManagementServiceName, __func__, callback);
    }
};
