#pragma once

#include <string_view>

#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"
#include "SystemManagement/AFXSystemManagementService.h"

// The base of the object that serves the system management service: each request arrives at the
// operation it names. Every operation answers the missing-service error (or, where the completion
// carries no error, its empty answer: false, null, nothing) until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXSystemManagementServer : public AFXRegularManagementServer,
                                  public AFXSystemManagementService {
    PF_DECLARE_CLASS(AFXSystemManagementServer)

public:
    static std::string_view interprocessServiceName() { return AFXSystemManagementServiceName; }
    static const pf::Class& serviceIDClass() { return AFXGlobalServiceID::staticClass(); }

    void fetchCurrentEnvironmentUpdated(
        bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override;
    void fetchEnvironmentWithIDIsUpdated(
        const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
        AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override;
    void pokeWithCallback(AFXDoneCallback callback) override;
    void checkForUpdatesInitiatedByUser(bool initiatedByUser, AFXErrorCallback callback) override;
    void signOutCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool showTerminationDialog,
                               AFXErrorCallback callback) override;
    void uninstallQuorixForce(bool force, AFXErrorCallback callback) override;
    void signInWithCredentials(const pf::Ref<AFXCustomerCredentials>& credentials) override;
    void fetchCurrentCustomerUpdated(bool isUpdated, bool canDestroyInvalidCustomer,
                                     const pf::Ref<AFXRunningApplication>& runningApplication,
                                     std::int64_t presentationStyle,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback) override;
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
                             AFXResultCallback<pf::Ref<AFXCustomer>> callback) override;
    void fetchCustomerCabinetAccessToken(const pf::Ref<AFXCustomer>& customer,
                                         double timeoutInterval,
                                         AFXResultCallback<std::string> callback) override;
    void fetchCustomerIdentityWithID(
        const pf::Ref<AFXCustomerID>& customerID,
        AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) override;
    void prepareWholeSystemForTerminationWithCallback(std::function<void(bool)> callback) override;
    void fetchSignInWorkflowWithCallback(
        AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) override;
    void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) override;
    void notifyFinderSyncExtensionLaunchedWithCallback(AFXDoneCallback callback) override;
    void tearDownServiceWithCallback(std::function<void(bool)> callback) override;
    void fetchStartUpStatusWithCallback(AFXResultCallback<std::int64_t> callback) override;
    void showSignInWithPresentationStyle(std::int64_t presentationStyle,
                                         AFXDoneCallback callback) override;
    void fetchUninstallerExecutableInfoWithType(
        std::int64_t uninstallType,
        AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) override;
    void fetchConsumptiveInternetUsagePermissionWithReason(
        std::uint64_t reason, bool canAskUser,
        std::function<void(bool, const std::optional<std::string>&)> callback) override;
    void cancelConsumptiveInternetUsagePermission(const std::string& cancellationKey) override;
    void saveAPNSDeviceToken(const std::string& deviceToken, const pf::Ref<AFXCustomer>& customer,
                             const pf::Ref<AFXEnvironmentID>& environmentID,
                             AFXErrorCallback callback) override;

    // Ties the activity to nothing by default.
    void startActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                     const std::optional<pf::UUID>& reportStreamID) override;
    void stopActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                    const std::optional<pf::UUID>& reportStreamID) override;
    // Client side only: unreachable on a server.
    void startActivity(const pf::Ref<AFXActivity>& activity) override;
    void stopActivity(const pf::Ref<AFXActivity>& activity) override;

protected:
    AFXSystemManagementServer() = default;
    // The error an operation the serving program does not implement answers with.
    pf::Ref<pf::Error> unsupportedOperation(std::string_view operation) const;
};
