#pragma once

#include <string_view>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Network/AFXEnvironmentAndCustomerFetching.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"
#include "SystemManagement/AFXSystemManagementService.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

// The typed client of the system management service. Each operation sends one request
// and hands the answer to its callback on the queue the answer arrives on; an operation
// whose request cannot be made (the factory is gone) sends nothing and answers as if the
// request had failed.
// Activities: startActivity sends a start request only for an activity it does not hold
// yet, stopActivity always sends a stop request. The desktop client ties activities to the
// stream that carried their start, so on every re-established stream (not on the first,
// which carries the first starts) the activities still held are started again.
// prepareWholeSystemForTermination answers false when the poll fails: no answer is no
// consent.
// Thread rule: thread-safe; the held activities live on the serial queue
// "system-management-client".
class AFXSystemManagementClient : public AFXRegularManagementClient,
                                  public AFXSystemManagementService,
                                  public AFXEnvironmentAndCustomerFetching {
    PF_DECLARE_CLASS(AFXSystemManagementClient)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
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

    // AFXEnvironmentAndCustomerFetching (fetchCustomerWithID above serves both): not updated.
    void fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                EnvironmentCallback callback) override;

    void startActivity(const pf::Ref<AFXActivity>& activity) override;
    void stopActivity(const pf::Ref<AFXActivity>& activity) override;
    // Service side only: unreachable on a client.
    void startActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                     const std::optional<pf::UUID>& reportStreamID) override;
    void stopActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                    const std::optional<pf::UUID>& reportStreamID) override;
    // The activities started through this client and not stopped (a snapshot).
    std::vector<pf::Ref<AFXActivity>> currentActivities() const;

    void didEstablishInterprocessConnection(const pf::UUID& streamID) override;

protected:
    const AFXRequestClasses& clientRequestClasses() const override { return requestClasses(); }

private:
    void sendActivityRequest(const pf::Ref<AFXActivity>& activity, bool start);

    const pf::DispatchQueueRef internalQueue_ =
        KTBuildInternalDispatchQueue("system-management-client");
    std::vector<pf::Ref<AFXActivity>> currentActivities_;  // internal queue
    std::optional<pf::UUID> streamID_;  // internal queue: the latest established stream
};
