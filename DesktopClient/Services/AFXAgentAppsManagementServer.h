#pragma once

#include <memory>

#include "AppsManagement/AFXAppsManagementServer.h"

class AFXEnvironmentApps;

// The agent's apps management service of one environment: the app and its workflow from the
// store's catalogue, the vendor app's installation with its workflow announced as it runs,
// stopping it, the app's resources with progress reports, and its installed copies. The work is
// the environment's AFXEnvironmentApps, shared with every other service object of it. The other
// operations of the catalogue answer the missing-service error.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXAgentAppsManagementServer : public AFXAppsManagementServer {
    PF_DECLARE_CLASS(AFXAgentAppsManagementServer)

public:
    AFXAgentAppsManagementServer() = default;

    void fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) override;
    void fetchAppWorkflowForApp(const pf::Ref<AFXCodedApp>& app, AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) override;
    void installVendorApp(const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const std::string& installationIdentifier,
                          AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override;
    void stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                              AFXErrorCallback callback) override;
    void prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app, std::uint64_t priority, std::function<void(double)> reportHandler,
                                AFXResultCallback<pf::Set> callback) override;
    void fetchAppInstancesWithAppID(std::int64_t appID, AFXResultCallback<pf::Set> callback) override;

private:
    std::shared_ptr<AFXEnvironmentApps> apps() const;
};
