/*
 * Implements the typed client of the system management service. Most operations hand their
 * arguments and callback to send with the matching catalogue request class, which builds and
 * delivers the request. Activities take a separate path. startActivity, stopActivity and
 * didEstablishInterprocessConnection each post work to the serial internal queue, which alone
 * touches currentActivities_ and streamID_, and each ends in sendActivityRequest.
 * currentActivities reads the list by a synchronous hop onto that same queue. The service-side
 * activity operations have no client body.
 */
#include <algorithm>

#include "SystemManagement/AFXSystemManagementClient.h"

#include "SystemManagement/AFXSystemManagementRequests.h"

// Registers the client with reflection, with AFXRegularManagementClient as its parent class.
PF_DEFINE_CLASS(AFXSystemManagementClient, AFXRegularManagementClient)

void AFXSystemManagementClient::fetchCurrentEnvironmentUpdated(
    bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    send<AFXFetchCurrentEnvironmentRequest>(isUpdated, std::move(callback));
}

void AFXSystemManagementClient::fetchEnvironmentWithIDIsUpdated(
    const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
    AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    send<AFXFetchEnvironmentWithIDRequest>(environmentID, isUpdated, std::move(callback));
}

void AFXSystemManagementClient::pokeWithCallback(AFXDoneCallback callback) {
    send<AFXPokeRequest>(std::move(callback));
}

void AFXSystemManagementClient::checkForUpdatesInitiatedByUser(bool initiatedByUser,
                                                               AFXErrorCallback callback) {
    send<AFXCheckForUpdatesRequest>(initiatedByUser, std::move(callback));
}

void AFXSystemManagementClient::signOutCustomerWithID(const pf::Ref<AFXCustomerID>& customerID,
                                                      bool showTerminationDialog,
                                                      AFXErrorCallback callback) {
    // The arguments follow the order of the request's AFXField list: customerID first, then
    // showTerminationDialog.
    send<AFXSignOutCustomerRequest>(customerID, showTerminationDialog, std::move(callback));
}

void AFXSystemManagementClient::uninstallQuorixForce(bool force, AFXErrorCallback callback) {
    send<AFXUninstallQuorixRequest>(force, std::move(callback));
}

void AFXSystemManagementClient::signInWithCredentials(
    const pf::Ref<AFXCustomerCredentials>& credentials) {
    // There is no callback here, so the caller learns nothing of the outcome of the sign-in.
    send<AFXSignInWithCredentialsRequest>(credentials);
}

void AFXSystemManagementClient::fetchCurrentCustomerUpdated(
    bool isUpdated, bool canDestroyInvalidCustomer,
    const pf::Ref<AFXRunningApplication>& runningApplication, std::int64_t presentationStyle,
    AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    send<AFXFetchCurrentCustomerRequest>(isUpdated, canDestroyInvalidCustomer, runningApplication,
                                         presentationStyle, std::move(callback));
}

void AFXSystemManagementClient::fetchCustomerWithID(
    const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
    AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    send<AFXFetchCustomerWithIDRequest>(customerID, isUpdated, std::move(callback));
}

void AFXSystemManagementClient::fetchCustomerCabinetAccessToken(
    const pf::Ref<AFXCustomer>& customer, double timeoutInterval,
    AFXResultCallback<std::string> callback) {
    send<AFXFetchCustomerCabinetAccessTokenRequest>(customer, timeoutInterval, std::move(callback));
}

void AFXSystemManagementClient::fetchCustomerIdentityWithID(
    const pf::Ref<AFXCustomerID>& customerID,
    AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) {
    send<AFXFetchCustomerIdentityRequest>(customerID, std::move(callback));
}

void AFXSystemManagementClient::prepareWholeSystemForTerminationWithCallback(
    std::function<void(bool)> callback) {
    send<AFXPrepareWholeSystemForTerminationRequest>(std::move(callback));
}

void AFXSystemManagementClient::fetchSignInWorkflowWithCallback(
    AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) {
    send<AFXFetchSignInWorkflowRequest>(std::move(callback));
}

void AFXSystemManagementClient::presentError(const pf::Ref<pf::Error>& error,
                                             AFXDoneCallback callback) {
    send<AFXPresentErrorSystemManagementRequest>(error, std::move(callback));
}

void AFXSystemManagementClient::notifyFinderSyncExtensionLaunchedWithCallback(
    AFXDoneCallback callback) {
    send<AFXFinderSyncExtensionLaunchRequest>(std::move(callback));
}

void AFXSystemManagementClient::tearDownServiceWithCallback(std::function<void(bool)> callback) {
    send<AFXTearDownServiceRequest>(std::move(callback));
}

void AFXSystemManagementClient::fetchStartUpStatusWithCallback(
    AFXResultCallback<std::int64_t> callback) {
    send<AFXFetchStartUpStatusRequest>(std::move(callback));
}

void AFXSystemManagementClient::showSignInWithPresentationStyle(std::int64_t presentationStyle,
                                                                AFXDoneCallback callback) {
    // The request's only field is presentationStyle, and it defaults to 0 when it is left unset.
    send<AFXShowSignInRequest>(presentationStyle, std::move(callback));
}

void AFXSystemManagementClient::fetchUninstallerExecutableInfoWithType(
    std::int64_t uninstallType, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) {
    send<AFXFetchUninstallerRequest>(uninstallType, std::move(callback));
}

void AFXSystemManagementClient::fetchConsumptiveInternetUsagePermissionWithReason(
    std::uint64_t reason, bool canAskUser,
    std::function<void(bool, const std::optional<std::string>&)> callback) {
    send<AFXFetchConsumptiveInternetUsagePermissionRequest>(reason, canAskUser,
                                                            std::move(callback));
}

void AFXSystemManagementClient::cancelConsumptiveInternetUsagePermission(
    const std::string& cancellationKey) {
    // Like sign-in, this sends the cancellation key with no callback to report back.
    send<AFXCancelConsumptiveInternetUsagePermissionRequest>(cancellationKey);
}

void AFXSystemManagementClient::saveAPNSDeviceToken(const std::string& deviceToken,
                                                    const pf::Ref<AFXCustomer>& customer,
                                                    const pf::Ref<AFXEnvironmentID>& environmentID,
                                                    AFXErrorCallback callback) {
    send<AFXSaveAPNSDeviceTokenRequest>(deviceToken, customer, environmentID, std::move(callback));
}

void AFXSystemManagementClient::fetchEnvironmentWithID(
    const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) {
    // Serves the environment-fetching interface by always asking with isUpdated false. The
    // callback is moved straight through, so EnvironmentCallback must convert to the result
    // callback type.
    fetchEnvironmentWithIDIsUpdated(environmentID, false, std::move(callback));
}

void AFXSystemManagementClient::startActivity(const pf::Ref<AFXActivity>& activity) {
    // The queued block holds a shared reference to the client, which keeps it alive until the
    // block has run. shared_from_this requires that the client is already owned by a shared
    // pointer.
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, activity] {
        auto& held = self->currentActivities_;
        // Matching uses isEqual, not pointer identity. Starting A and then an A' equal to it
        // leaves one held entry and sends one start request.
        if (std::any_of(held.begin(), held.end(),
                        [&](const auto& other) { return other->isEqual(*activity); }))
            return;
        // A held activity is started again by didEstablishInterprocessConnection on each later
        // stream.
        held.push_back(activity);
        self->sendActivityRequest(activity, true);
    });
}

void AFXSystemManagementClient::stopActivity(const pf::Ref<AFXActivity>& activity) {
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, activity] {
        auto& held = self->currentActivities_;
        // Removes every held activity equal to this one, then sends a stop even when none was
        // held. Stopping the same activity twice therefore sends two stop requests.
        std::erase_if(held, [&](const auto& other) { return other->isEqual(*activity); });
        self->sendActivityRequest(activity, false);
    });
}

std::vector<pf::Ref<AFXActivity>> AFXSystemManagementClient::currentActivities() const {
    std::vector<pf::Ref<AFXActivity>> snapshot;
    // sync waits for blocks already posted to the queue, so an activity whose start was posted
    // just before this call already shows in the copy.
    internalQueue_->sync([&] { snapshot = currentActivities_; });
    return snapshot;
}

void AFXSystemManagementClient::didEstablishInterprocessConnection(const pf::UUID& streamID) {
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, streamID] {
        // The first stream carries the start requests that made it: announcing the activities
        // on it again would start each twice.
        const bool reestablished = self->streamID_.has_value();
        // The ID is stored before returning, so the next call sees a value. Trace: the first
        // stream finds none, stores it and returns; the second finds one, stores the new ID and
        // sends a start for each held activity.
        self->streamID_ = streamID;
        if (!reestablished)
            return;
        for (const auto& activity : self->currentActivities_)
            self->sendActivityRequest(activity, true);
    });
}

void AFXSystemManagementClient::sendActivityRequest(const pf::Ref<AFXActivity>& activity,
                                                    bool start) {
    // Answers to activity requests are dropped whether they succeed or fail. The held list is
    // never rolled back when a start fails.
    const auto ignoreAnswer = [](const AFXInterprocessRequest::Result&) {};
    if (start) {
        // When no request can be made, nothing is sent and no error surfaces. A started activity
        // stays held and is sent again on the next re-established stream.
        if (auto request = makeRequestOfClass<AFXStartActivityRequest>()) {
            request->activity = activity;
            performRequest(request, nullptr, ignoreAnswer);
        }
    } else if (auto request = makeRequestOfClass<AFXStopActivityRequest>()) {
        request->activity = activity;
        performRequest(request, nullptr, ignoreAnswer);
    }
}

void AFXSystemManagementClient::startActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                            const std::optional<pf::UUID>&) {
    // The client sends start requests rather than performing the service-side operation, so this
    // has no body here.
    KT_ABSTRACT_METHOD();
}

void AFXSystemManagementClient::stopActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                           const std::optional<pf::UUID>&) {
    KT_ABSTRACT_METHOD();
}
