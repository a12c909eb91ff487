/*
 * Serves the apps management requests of one environment by forwarding each to that environment's
 * AFXEnvironmentApps, which apps() looks up on every call from the environment ID carried by the
 * object's service ID, instead of keeping it. Operations that take an app object check it first: a
 * null app is answered with the missing-object error, and the apps object is never reached.
 * Results and errors travel back only through the caller's callback, either straight from here or
 * from the apps object. Nothing is stored between calls, so requests arriving on different queues
 * share no state in this class.
 */
#include "DesktopClient/Services/AFXAgentAppsManagementServer.h"

#include "DesktopClient/Services/AFXEnvironmentApps.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"

PF_DEFINE_CLASS(AFXAgentAppsManagementServer, AFXAppsManagementServer)

std::shared_ptr<AFXEnvironmentApps> AFXAgentAppsManagementServer::apps() const {
    // The factory makes this object only for an environment's service ID.
    const auto& serviceID = dynamic_cast<const AFXEnvironmentServiceID&>(*this->serviceID());
    // The cast is to a reference, so a service ID of any other kind throws std::bad_cast instead
    // of yielding null.
    return AFXEnvironmentApps::forEnvironmentID(serviceID.environmentID());
}

void AFXAgentAppsManagementServer::fetchAppWithID(std::int64_t appID, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    apps()->fetchAppWithID(appID, std::move(callback));
}

void AFXAgentAppsManagementServer::fetchAppWorkflowForApp(const pf::Ref<AFXCodedApp>& app,
                                                          AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) {
    // Returning the callback's result ends the method right after the error answer; workflowForApp
    // returns its answer at once, so that answer goes straight to the callback.
    if (!app) return callback(afx_makeErrorOfMissingObjectOfKind("app"));
    callback(apps()->workflowForApp(*app));
}

void AFXAgentAppsManagementServer::installVendorApp(const pf::Ref<AFXCodedApp>& app, bool shouldLaunch,
                                                    const std::string& installationIdentifier,
                                                    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    if (!app) return callback(afx_makeErrorOfMissingObjectOfKind("app"));
    // A request to launch is only logged: the installation goes ahead without launching the app.
    if (shouldLaunch) KT_LOG_INFO("App %lld is installed without launching it", static_cast<long long>(app->identifier_));
    apps()->installVendorApp(app, installationIdentifier, std::move(callback));
}

void AFXAgentAppsManagementServer::stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app,
                                                        const std::string& installationIdentifier,
                                                        AFXErrorCallback callback) {
    if (!app) return callback(afx_makeErrorOfMissingObjectOfKind("app"));
    apps()->stopInstallVendorApp(*app, installationIdentifier, std::move(callback));
}

// The unnamed priority is dropped; only the progress handler and the callback are handed on.
void AFXAgentAppsManagementServer::prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app, std::uint64_t,
                                                          std::function<void(double)> reportHandler,
                                                          AFXResultCallback<pf::Set> callback) {
    if (!app) return callback(afx_makeErrorOfMissingObjectOfKind("app"));
    apps()->prepareResourcesForApp(app, std::move(reportHandler), std::move(callback));
}

void AFXAgentAppsManagementServer::fetchAppInstancesWithAppID(std::int64_t appID, AFXResultCallback<pf::Set> callback) {
    apps()->fetchAppInstancesWithAppID(appID, std::move(callback));
}
