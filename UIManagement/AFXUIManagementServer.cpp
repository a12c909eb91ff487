#include "UIManagement/AFXUIManagementServer.h"

PF_DEFINE_CLASS(AFXUIManagementServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXUIManagementServer::unsupportedOperation(std::string_view operation) const {
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXUIManagementServer::fetchCredentialsWithAccountName(
    const std::string&, const pf::Ref<AFXRunningApplication>&,
    AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchCredentialsWithAccountName"));
}

void AFXUIManagementServer::presentError(const pf::Ref<pf::Error>&, AFXDoneCallback callback) {
    unsupportedOperation("presentError");
    if (callback)
        callback();
}

void AFXUIManagementServer::presentUserNotificationOfKind(std::uint64_t) {
    unsupportedOperation("presentUserNotificationOfKind");
}

void AFXUIManagementServer::presentUserNotificationOfBrandNewApps(const pf::Set&) {
    unsupportedOperation("presentUserNotificationOfBrandNewApps");
}

void AFXUIManagementServer::presentUserNotificationOfUpdatedApps(const pf::Set&) {
    unsupportedOperation("presentUserNotificationOfUpdatedApps");
}

void AFXUIManagementServer::proposeToUpdateRunningApplications(
    const pf::Set&, bool, const pf::Data&,
    std::function<void(const std::optional<pf::Set>&)> callback) {
    unsupportedOperation("proposeToUpdateRunningApplications");
    if (callback)
        callback(std::nullopt);
}

void AFXUIManagementServer::proposeToUninstallQuorixWithCallback(
    std::function<void(bool)> callback) {
    unsupportedOperation("proposeToUninstallQuorixWithCallback");
    if (callback)
        callback(false);
}

void AFXUIManagementServer::pokeWithCallback(AFXDoneCallback callback) {
    unsupportedOperation("pokeWithCallback");
    if (callback)
        callback();
}

void AFXUIManagementServer::presentAboutWindowWithCallback(AFXDoneCallback callback) {
    unsupportedOperation("presentAboutWindowWithCallback");
    if (callback)
        callback();
}

void AFXUIManagementServer::askUserForConsumptiveInternetUsageWithReason(
    std::uint64_t, std::function<void(bool)> callback) {
    unsupportedOperation("askUserForConsumptiveInternetUsageWithReason");
    if (callback)
        callback(false);
}

void AFXUIManagementServer::presentTerminationWindowWithReason(
    std::int64_t, std::function<void(bool, const std::optional<pf::Set>&)> callback) {
    unsupportedOperation("presentTerminationWindowWithReason");
    if (callback)
        callback(false, std::nullopt);
}

void AFXUIManagementServer::openOnlineHelpWithCallback(std::function<void(bool)> callback) {
    unsupportedOperation("openOnlineHelpWithCallback");
    if (callback)
        callback(false);
}

void AFXUIManagementServer::openFeedbackFormWithCallback(AFXDoneCallback callback) {
    unsupportedOperation("openFeedbackFormWithCallback");
    if (callback)
        callback();
}

void AFXUIManagementServer::openCustomerWebAccount(const pf::Ref<AFXCustomer>&, bool,
                                                   std::function<void(bool)> callback) {
    unsupportedOperation("openCustomerWebAccount");
    if (callback)
        callback(false);
}

void AFXUIManagementServer::changeStatusItemVisibilityToState(bool,
                                                              std::function<void(bool)> callback) {
    unsupportedOperation("changeStatusItemVisibilityToState");
    if (callback)
        callback(false);
}
