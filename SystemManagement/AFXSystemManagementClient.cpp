#include <algorithm>

#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXCheckForUpdatesRequest.h"
#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXFetchCurrentCustomerRequest.h"
#include "SystemManagement/AFXFetchCurrentEnvironmentRequest.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenRequest.h"
#include "SystemManagement/AFXFetchCustomerIdentityRequest.h"
#include "SystemManagement/AFXFetchCustomerWithIDRequest.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDRequest.h"
#include "SystemManagement/AFXFetchSignInWorkflowRequest.h"
#include "SystemManagement/AFXFetchStartUpStatusRequest.h"
#include "SystemManagement/AFXFetchUninstallerRequest.h"
#include "SystemManagement/AFXFinderSyncExtensionLaunchRequest.h"
#include "SystemManagement/AFXPokeRequest.h"
#include "SystemManagement/AFXPrepareWholeSystemForTerminationRequest.h"
#include "SystemManagement/AFXPresentErrorSystemManagementRequest.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenRequest.h"
#include "SystemManagement/AFXShowSignInRequest.h"
#include "SystemManagement/AFXSignInWithCredentialsRequest.h"
#include "SystemManagement/AFXSignOutCustomerRequest.h"
#include "SystemManagement/AFXStartActivityRequest.h"
#include "SystemManagement/AFXStopActivityRequest.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "SystemManagement/AFXTearDownServiceRequest.h"
#include "SystemManagement/AFXUninstallQuorixRequest.h"

using namespace afx::management;

PF_DEFINE_CLASS(AFXSystemManagementClient, AFXRegularManagementClient)

void AFXSystemManagementClient::fetchCurrentEnvironmentUpdated(
    bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    auto request = makeRequestOfClass<AFXFetchCurrentEnvironmentRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchCurrentEnvironmentResponse, pf::Ref<AFXEnvironment>>(
                result, [](const AFXFetchCurrentEnvironmentResponse& response) {
                    return response.environment();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setIsUpdated(isUpdated);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchEnvironmentWithIDIsUpdated(
    const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
    AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    auto request = makeRequestOfClass<AFXFetchEnvironmentWithIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchEnvironmentWithIDResponse, pf::Ref<AFXEnvironment>>(
                result, [](const AFXFetchEnvironmentWithIDResponse& response) {
                    return response.environment();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setEnvironmentID(environmentID);
    request->setIsUpdated(isUpdated);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::pokeWithCallback(AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXPokeRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::checkForUpdatesInitiatedByUser(bool initiatedByUser,
                                                               AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXCheckForUpdatesRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInitiatedByUser(initiatedByUser);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::signOutCustomerWithID(const pf::Ref<AFXCustomerID>& customerID,
                                                      bool showTerminationDialog,
                                                      AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXSignOutCustomerRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCustomerID(customerID);
    request->setShowTerminationDialog(showTerminationDialog);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::uninstallQuorixForce(bool force, AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXUninstallQuorixRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setForce(force);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::signInWithCredentials(
    const pf::Ref<AFXCustomerCredentials>& credentials) {
    auto request = makeRequestOfClass<AFXSignInWithCredentialsRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setCredentials(credentials);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchCurrentCustomerUpdated(
    bool isUpdated, bool canDestroyInvalidCustomer,
    const pf::Ref<AFXRunningApplication>& runningApplication, std::int64_t presentationStyle,
    AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    auto request = makeRequestOfClass<AFXFetchCurrentCustomerRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchCurrentCustomerResponse, pf::Ref<AFXCustomer>>(
                result, [](const AFXFetchCurrentCustomerResponse& response) {
                    return response.customer();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setIsUpdated(isUpdated);
    request->setCanDestroyInvalidCustomer(canDestroyInvalidCustomer);
    request->setRunningApplication(runningApplication);
    request->setPresentationStyle(presentationStyle);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchCustomerWithID(
    const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
    AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    auto request = makeRequestOfClass<AFXFetchCustomerWithIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchCustomerWithIDResponse, pf::Ref<AFXCustomer>>(
                result, [](const AFXFetchCustomerWithIDResponse& response) {
                    return response.customer();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCustomerID(customerID);
    request->setIsUpdated(isUpdated);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchCustomerCabinetAccessToken(
    const pf::Ref<AFXCustomer>& customer, double timeoutInterval,
    AFXResultCallback<std::string> callback) {
    auto request = makeRequestOfClass<AFXFetchCustomerCabinetAccessTokenRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchCustomerCabinetAccessTokenResponse, std::string>(
                result, [](const AFXFetchCustomerCabinetAccessTokenResponse& response) {
                    return response.accessToken();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCustomer(customer);
    request->setTimeoutInterval(timeoutInterval);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchCustomerIdentityWithID(
    const pf::Ref<AFXCustomerID>& customerID,
    AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) {
    auto request = makeRequestOfClass<AFXFetchCustomerIdentityRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(
                valueOfResponse<AFXFetchCustomerIdentityResponse, pf::Ref<AFXCustomerIdentity>>(
                    result, [](const AFXFetchCustomerIdentityResponse& response) {
                        return response.identity();
                    }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCustomerID(customerID);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::prepareWholeSystemForTerminationWithCallback(
    std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXPrepareWholeSystemForTerminationRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXPrepareWholeSystemForTerminationResponse>(result);
        callback(response ? response->canTerminate() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchSignInWorkflowWithCallback(
    AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) {
    auto request = makeRequestOfClass<AFXFetchSignInWorkflowRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchSignInWorkflowResponse, pf::Ref<AFXSignInWorkflow>>(
                result, [](const AFXFetchSignInWorkflowResponse& response) {
                    return response.workflow();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::presentError(const pf::Ref<pf::Error>& error,
                                             AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXPresentErrorSystemManagementRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setError(error);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::notifyFinderSyncExtensionLaunchedWithCallback(
    AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXFinderSyncExtensionLaunchRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::tearDownServiceWithCallback(std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXTearDownServiceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXTearDownServiceResponse>(result);
        callback(response ? response->willTerminate() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchStartUpStatusWithCallback(
    AFXResultCallback<std::int64_t> callback) {
    auto request = makeRequestOfClass<AFXFetchStartUpStatusRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchStartUpStatusResponse, std::int64_t>(
                result,
                [](const AFXFetchStartUpStatusResponse& response) { return response.status(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::showSignInWithPresentationStyle(std::int64_t presentationStyle,
                                                                AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXShowSignInRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setPresentationStyle(presentationStyle);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchUninstallerExecutableInfoWithType(
    std::int64_t uninstallType, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) {
    auto request = makeRequestOfClass<AFXFetchUninstallerRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchUninstallerResponse, pf::Ref<AFXExecutableInfo>>(
                result, [](const AFXFetchUninstallerResponse& response) {
                    return response.executableInfo();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setUninstallType(uninstallType);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchConsumptiveInternetUsagePermissionWithReason(
    std::uint64_t reason, bool canAskUser,
    std::function<void(bool, const std::optional<std::string>&)> callback) {
    auto request = makeRequestOfClass<AFXFetchConsumptiveInternetUsagePermissionRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response =
            responseOf<AFXFetchConsumptiveInternetUsagePermissionResponse>(result);
        callback(response ? response->canUseInternet() : false,
                 response ? response->cancellationKey() : std::nullopt);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setReason(reason);
    request->setCanAskUser(canAskUser);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::cancelConsumptiveInternetUsagePermission(
    const std::string& cancellationKey) {
    auto request = makeRequestOfClass<AFXCancelConsumptiveInternetUsagePermissionRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setCancellationKey(cancellationKey);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::saveAPNSDeviceToken(const std::string& deviceToken,
                                                    const pf::Ref<AFXCustomer>& customer,
                                                    const pf::Ref<AFXEnvironmentID>& environmentID,
                                                    AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXSaveAPNSDeviceTokenRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setDeviceToken(deviceToken);
    request->setCustomer(customer);
    request->setEnvironmentID(environmentID);
    performRequest(request, nullptr, respond);
}

void AFXSystemManagementClient::fetchEnvironmentWithID(
    const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) {
    fetchEnvironmentWithIDIsUpdated(environmentID, false, std::move(callback));
}

void AFXSystemManagementClient::startActivity(const pf::Ref<AFXActivity>& activity) {
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, activity] {
        auto& held = self->currentActivities_;
        if (std::any_of(held.begin(), held.end(),
                        [&](const auto& other) { return other->isEqual(*activity); }))
            return;
        held.push_back(activity);
        self->sendActivityRequest(activity, true);
    });
}

void AFXSystemManagementClient::stopActivity(const pf::Ref<AFXActivity>& activity) {
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, activity] {
        auto& held = self->currentActivities_;
        std::erase_if(held, [&](const auto& other) { return other->isEqual(*activity); });
        self->sendActivityRequest(activity, false);
    });
}

std::vector<pf::Ref<AFXActivity>> AFXSystemManagementClient::currentActivities() const {
    std::vector<pf::Ref<AFXActivity>> snapshot;
    internalQueue_->sync([&] { snapshot = currentActivities_; });
    return snapshot;
}

void AFXSystemManagementClient::didEstablishInterprocessConnection(const pf::UUID& streamID) {
    const auto self = std::static_pointer_cast<AFXSystemManagementClient>(shared_from_this());
    internalQueue_->async([self, streamID] {
        // The first stream carries the start requests that made it: announcing the activities
        // on it again would start each twice.
        const bool reestablished = self->streamID_.has_value();
        self->streamID_ = streamID;
        if (!reestablished)
            return;
        for (const auto& activity : self->currentActivities_)
            self->sendActivityRequest(activity, true);
    });
}

void AFXSystemManagementClient::sendActivityRequest(const pf::Ref<AFXActivity>& activity,
                                                    bool start) {
    const auto ignoreAnswer = [](const AFXInterprocessRequest::Result&) {};
    if (start) {
        if (auto request = makeRequestOfClass<AFXStartActivityRequest>()) {
            request->setActivity(activity);
            performRequest(request, nullptr, ignoreAnswer);
        }
    } else if (auto request = makeRequestOfClass<AFXStopActivityRequest>()) {
        request->setActivity(activity);
        performRequest(request, nullptr, ignoreAnswer);
    }
}

void AFXSystemManagementClient::startActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                            const std::optional<pf::UUID>&) {
    KT_ABSTRACT_METHOD();
}

void AFXSystemManagementClient::stopActivityReportStreamID(const pf::Ref<AFXActivity>&,
                                                           const std::optional<pf::UUID>&) {
    KT_ABSTRACT_METHOD();
}
