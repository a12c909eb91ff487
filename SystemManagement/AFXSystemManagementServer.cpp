#include "SystemManagement/AFXSystemManagementServer.h"

PF_DEFINE_CLASS(AFXSystemManagementServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXSystemManagementServer::unsupportedOperation(
    std::string_view operation) const {
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXSystemManagementServer::fetchCurrentEnvironmentUpdated(
    bool, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCurrentEnvironmentUpdated"));
}

void AFXSystemManagementServer::fetchEnvironmentWithIDIsUpdated(
    const pf::Ref<AFXEnvironmentID>&, bool, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchEnvironmentWithIDIsUpdated"));
}

void AFXSystemManagementServer::pokeWithCallback(AFXDoneCallback callback) {
    unsupportedOperation("pokeWithCallback");
    if (callback)
        callback();
}

void AFXSystemManagementServer::checkForUpdatesInitiatedByUser(bool, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("checkForUpdatesInitiatedByUser"));
}

void AFXSystemManagementServer::signOutCustomerWithID(const pf::Ref<AFXCustomerID>&, bool,
                                                      AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("signOutCustomerWithID"));
}

void AFXSystemManagementServer::uninstallQuorixForce(bool, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("uninstallQuorixForce"));
}

void AFXSystemManagementServer::signInWithCredentials(const pf::Ref<AFXCustomerCredentials>&) {
    unsupportedOperation("signInWithCredentials");
}

void AFXSystemManagementServer::fetchCurrentCustomerUpdated(
    bool, bool, const pf::Ref<AFXRunningApplication>&, std::int64_t,
    AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCurrentCustomerUpdated"));
}

void AFXSystemManagementServer::fetchCustomerWithID(
    const pf::Ref<AFXCustomerID>&, bool, AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCustomerWithID"));
}

void AFXSystemManagementServer::fetchCustomerCabinetAccessToken(
    const pf::Ref<AFXCustomer>&, double, AFXResultCallback<std::string> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCustomerCabinetAccessToken"));
}

void AFXSystemManagementServer::fetchCustomerIdentityWithID(
    const pf::Ref<AFXCustomerID>&, AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCustomerIdentityWithID"));
}

void AFXSystemManagementServer::prepareWholeSystemForTerminationWithCallback(
    std::function<void(bool)> callback) {
    unsupportedOperation("prepareWholeSystemForTerminationWithCallback");
    if (callback)
        callback(false);
}

void AFXSystemManagementServer::fetchSignInWorkflowWithCallback(
    AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchSignInWorkflowWithCallback"));
}

void AFXSystemManagementServer::presentError(const pf::Ref<pf::Error>&, AFXDoneCallback callback) {
    unsupportedOperation("presentError");
    if (callback)
        callback();
}

void AFXSystemManagementServer::notifyFinderSyncExtensionLaunchedWithCallback(
    AFXDoneCallback callback) {
    unsupportedOperation("notifyFinderSyncExtensionLaunchedWithCallback");
    if (callback)
        callback();
}

void AFXSystemManagementServer::tearDownServiceWithCallback(std::function<void(bool)> callback) {
    unsupportedOperation("tearDownServiceWithCallback");
    if (callback)
        callback(false);
}

void AFXSystemManagementServer::fetchStartUpStatusWithCallback(
    AFXResultCallback<std::int64_t> callback) {
    if (callback)
        callback(unsupportedOperation("fetchStartUpStatusWithCallback"));
}

void AFXSystemManagementServer::showSignInWithPresentationStyle(std::int64_t,
                                                                AFXDoneCallback callback) {
    unsupportedOperation("showSignInWithPresentationStyle");
    if (callback)
        callback();
}

void AFXSystemManagementServer::fetchUninstallerExecutableInfoWithType(
    std::int64_t, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchUninstallerExecutableInfoWithType"));
}

void AFXSystemManagementServer::fetchConsumptiveInternetUsagePermissionWithReason(
    std::uint64_t, bool, std::function<void(bool, const std::optional<std::string>&)> callback) {
    unsupportedOperation("fetchConsumptiveInternetUsagePermissionWithReason");
    if (callback)
        callback(false, std::nullopt);
}

void AFXSystemManagementServer::cancelConsumptiveInternetUsagePermission(const std::string&) {
    unsupportedOperation("cancelConsumptiveInternetUsagePermission");
}

void AFXSystemManagementServer::saveAPNSDeviceToken(const std::string&, const pf::Ref<AFXCustomer>&,
                                                    const pf::Ref<AFXEnvironmentID>&,
                                                    AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("saveAPNSDeviceToken"));
}

void AFXSystemManagementServer::startActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                            const std::optional<pf::UUID>&) {
    unsupportedOperation("startActivity");
}

void AFXSystemManagementServer::stopActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                           const std::optional<pf::UUID>&) {
    unsupportedOperation("stopActivity");
}

void AFXSystemManagementServer::startActivity(const pf::Ref<AFXActivity>&) {
    KT_ABSTRACT_METHOD();
}

void AFXSystemManagementServer::stopActivity(const pf::Ref<AFXActivity>&) {
    KT_ABSTRACT_METHOD();
}
