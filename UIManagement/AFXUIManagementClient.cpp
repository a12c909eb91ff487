/*
 * Implements the client side of every service operation by forwarding its arguments, in order, to
 * the inherited send<> with the matching request class. Each argument list mirrors the request's
 * declared fields, and the callback, where there is one, comes last. The three notification
 * operations pass no callback, so the call returns without any answer reaching the caller.
 */
#include "UIManagement/AFXUIManagementClient.h"

#include "UIManagement/AFXUIManagementRequests.h"

// Registers the class with AFXRegularManagementClient as its base.
PF_DEFINE_CLASS(AFXUIManagementClient, AFXRegularManagementClient)

void AFXUIManagementClient::fetchCredentialsWithAccountName(
    const std::string& accountName, const pf::Ref<AFXRunningApplication>& runningApplication,
    AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) {
    send<AFXFetchCredentialsRequest>(accountName, runningApplication, std::move(callback));
}

void AFXUIManagementClient::presentError(const pf::Ref<pf::Error>& error,
                                         AFXDoneCallback callback) {
    // AFXPresentErrorResponse carries no fields, so the done callback only reports completion or
    // failure.
    send<AFXPresentErrorRequest>(error, std::move(callback));
}

void AFXUIManagementClient::presentUserNotificationOfKind(std::uint64_t kind) {
    // No callback is passed, so the caller learns nothing about delivery or failure. The two
    // notification operations below behave the same way.
    send<AFXPresentUserNotificationRequest>(kind);
}

void AFXUIManagementClient::presentUserNotificationOfBrandNewApps(const pf::Set& brandNewApps) {
    send<AFXPresentUserNotificationOfBrandNewAppsRequest>(brandNewApps);
}

void AFXUIManagementClient::presentUserNotificationOfUpdatedApps(const pf::Set& updatedApps) {
    send<AFXPresentUserNotificationOfUpdatedAppsRequest>(updatedApps);
}

void AFXUIManagementClient::proposeToUpdateRunningApplications(
    const pf::Set& runningApplications, bool showUserNotification,
    const pf::Data& additionalNotificationData,
    std::function<void(const std::optional<pf::Set>&)> callback) {
    // The argument order matches the request's declared fields: the set, the flag, then the bytes.
    send<AFXProposeToUpdateRunningApplicationsRequest>(
        runningApplications, showUserNotification, additionalNotificationData, std::move(callback));
}

void AFXUIManagementClient::proposeToUninstallQuorixWithCallback(
    std::function<void(bool)> callback) {
    // The bool corresponds to the response's only field, "cancelled".
    send<AFXProposeToUninstallQuorixUIRequest>(std::move(callback));
}

void AFXUIManagementClient::pokeWithCallback(AFXDoneCallback callback) {
    // This is a liveness check: the response is empty, and only its arrival matters.
    send<AFXPokeUIRequest>(std::move(callback));
}

void AFXUIManagementClient::presentAboutWindowWithCallback(AFXDoneCallback callback) {
    send<AFXPresentAboutWindowRequest>(std::move(callback));
}

void AFXUIManagementClient::askUserForConsumptiveInternetUsageWithReason(
    std::uint64_t reason, std::function<void(bool)> callback) {
    send<AFXAskUserForConsumptiveInternetUsageRequest>(reason, std::move(callback));
}

void AFXUIManagementClient::presentTerminationWindowWithReason(
    std::int64_t reason, std::function<void(bool, const std::optional<pf::Set>&)> callback) {
    // The bool and the optional set correspond to the response's cancelledByUser and
    // quittedAppURLs fields.
    send<AFXPresentTerminationWindowRequest>(reason, std::move(callback));
}

void AFXUIManagementClient::openOnlineHelpWithCallback(std::function<void(bool)> callback) {
    // The bool corresponds to the response's didOpen field.
    send<AFXOpenOnlineHelpRequest>(std::move(callback));
}

void AFXUIManagementClient::openFeedbackFormWithCallback(AFXDoneCallback callback) {
    send<AFXOpenFeedbackFormRequest>(std::move(callback));
}

void AFXUIManagementClient::openCustomerWebAccount(const pf::Ref<AFXCustomer>& customer,
                                                   bool openAddPaymentPage,
                                                   std::function<void(bool)> callback) {
    send<AFXOpenCustomerWebAccountRequest>(customer, openAddPaymentPage, std::move(callback));
}

void AFXUIManagementClient::changeStatusItemVisibilityToState(bool isVisible,
                                                              std::function<void(bool)> callback) {
    send<AFXChangeStatusItemVisibilityRequest>(isVisible, std::move(callback));
}
