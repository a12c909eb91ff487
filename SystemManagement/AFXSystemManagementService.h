#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Catalogue/AFXExecutableInfo.h"
#include "SpecificTools/Catalogue/AFXSignInWorkflow.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Services/AFXActivityManagementService.h"
#include "SpecificTools/Services/AFXCustomerManagementService.h"
#include "SpecificTools/Services/AFXGlobalManagementService.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's system management service (one per machine): the
// environment and customer parts it shares with the services factory's shortcuts, activities, and
// the rest below. The client sends each as a request; the server base answers the ones the serving
// program does not implement.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXSystemManagementService : public AFXGlobalManagementService,
                                   public AFXCustomerManagementService,
                                   public AFXActivityManagementService {
public:
    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void pokeWithCallback(AFXDoneCallback callback) = 0;
    virtual void checkForUpdatesInitiatedByUser(bool initiatedByUser,
                                                AFXErrorCallback callback) = 0;
    virtual void signOutCustomerWithID(const pf::Ref<AFXCustomerID>& customerID,
                                       bool showTerminationDialog, AFXErrorCallback callback) = 0;
    virtual void uninstallQuorixForce(bool force, AFXErrorCallback callback) = 0;
    virtual void signInWithCredentials(const pf::Ref<AFXCustomerCredentials>& credentials) = 0;
    virtual void fetchCustomerIdentityWithID(
        const pf::Ref<AFXCustomerID>& customerID,
        AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) = 0;
    virtual void fetchSignInWorkflowWithCallback(
        AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) = 0;
    virtual void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) = 0;
    virtual void notifyFinderSyncExtensionLaunchedWithCallback(AFXDoneCallback callback) = 0;
    virtual void tearDownServiceWithCallback(std::function<void(bool)> callback) = 0;
    virtual void fetchStartUpStatusWithCallback(AFXResultCallback<std::int64_t> callback) = 0;
    virtual void showSignInWithPresentationStyle(std::int64_t presentationStyle,
                                                 AFXDoneCallback callback) = 0;
    virtual void fetchUninstallerExecutableInfoWithType(
        std::int64_t uninstallType, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) = 0;
    virtual void fetchConsumptiveInternetUsagePermissionWithReason(
        std::uint64_t reason, bool canAskUser,
        std::function<void(bool, const std::optional<std::string>&)> callback) = 0;
    virtual void cancelConsumptiveInternetUsagePermission(const std::string& cancellationKey) = 0;
    virtual void saveAPNSDeviceToken(const std::string& deviceToken,
                                     const pf::Ref<AFXCustomer>& customer,
                                     const pf::Ref<AFXEnvironmentID>& environmentID,
                                     AFXErrorCallback callback) = 0;
};
