#pragma once

#include "SystemManagement/AFXSystemManagementServer.h"

// The agent's system management service: the current environment (the store's deployment the
// client chose, see AFXCurrentEnvironment, read from its endpoints manifest) and environments
// by ID, the customer signed in to the desktop client (none is answered as the missing-object
// error), the desktop client's uninstaller
// ("Quorix --uninstall" of the client found on the machine), and termination polls, which ask
// every client of the agent's services. The other operations of the catalogue answer the
// missing-service error.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXAgentSystemManagementServer : public AFXSystemManagementServer {
    PF_DECLARE_CLASS(AFXAgentSystemManagementServer)

public:
    static constexpr const char* kUninstallArgument = "--uninstall";
    static constexpr std::int64_t kDesktopClientUninstaller = 1;

    AFXAgentSystemManagementServer() = default;

    void fetchCurrentEnvironmentUpdated(bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override;
    void fetchEnvironmentWithIDIsUpdated(const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
                                         AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override;
    void prepareWholeSystemForTerminationWithCallback(std::function<void(bool canTerminate)> callback) override;
    void fetchCurrentCustomerUpdated(bool isUpdated, bool canDestroyInvalidCustomer,
                                     const pf::Ref<AFXRunningApplication>& runningApplication, std::int64_t presentationStyle,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback) override;
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
                             AFXResultCallback<pf::Ref<AFXCustomer>> callback) override;
    void fetchUninstallerExecutableInfoWithType(std::int64_t uninstallType,
                                                AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) override;
};
