#include "UIManagement/AFXUIManagementClient.h"
#include "UIManagement/AFXAskUserForConsumptiveInternetUsageRequest.h"
#include "UIManagement/AFXChangeStatusItemVisibilityRequest.h"
#include "UIManagement/AFXFetchCredentialsRequest.h"
#include "UIManagement/AFXOpenCustomerWebAccountRequest.h"
#include "UIManagement/AFXOpenFeedbackFormRequest.h"
#include "UIManagement/AFXOpenOnlineHelpRequest.h"
#include "UIManagement/AFXPokeUIRequest.h"
#include "UIManagement/AFXPresentAboutWindowRequest.h"
#include "UIManagement/AFXPresentErrorRequest.h"
#include "UIManagement/AFXPresentTerminationWindowRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationRequest.h"
#include "UIManagement/AFXProposeToUninstallQuorixUIRequest.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsRequest.h"

using namespace afx::management;

PF_DEFINE_CLASS(AFXUIManagementClient, AFXRegularManagementClient)

void AFXUIManagementClient::fetchCredentialsWithAccountName(
    const std::string& accountName, const pf::Ref<AFXRunningApplication>& runningApplication,
    AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) {
    auto request = makeRequestOfClass<AFXFetchCredentialsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchCredentialsResponse, pf::Ref<AFXCustomerCredentials>>(
                result, [](const AFXFetchCredentialsResponse& response) {
                    return response.credentials();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAccountName(accountName);
    request->setRunningApplication(runningApplication);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentError(const pf::Ref<pf::Error>& error,
                                         AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXPresentErrorRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setError(error);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentUserNotificationOfKind(std::uint64_t kind) {
    auto request = makeRequestOfClass<AFXPresentUserNotificationRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setKind(kind);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentUserNotificationOfBrandNewApps(const pf::Set& brandNewApps) {
    auto request = makeRequestOfClass<AFXPresentUserNotificationOfBrandNewAppsRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setBrandNewApps(brandNewApps);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentUserNotificationOfUpdatedApps(const pf::Set& updatedApps) {
    auto request = makeRequestOfClass<AFXPresentUserNotificationOfUpdatedAppsRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setUpdatedApps(updatedApps);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::proposeToUpdateRunningApplications(
    const pf::Set& runningApplications, bool showUserNotification,
    const pf::Data& additionalNotificationData,
    std::function<void(const std::optional<pf::Set>&)> callback) {
    auto request = makeRequestOfClass<AFXProposeToUpdateRunningApplicationsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXProposeToUpdateRunningApplicationsResponse>(result);
        callback(response ? response->quittedApplications() : std::nullopt);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setRunningApplications(runningApplications);
    request->setShowUserNotification(showUserNotification);
    request->setAdditionalNotificationData(additionalNotificationData);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::proposeToUninstallQuorixWithCallback(
    std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXProposeToUninstallQuorixUIRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXProposeToUninstallQuorixUIResponse>(result);
        callback(response ? response->cancelled() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::pokeWithCallback(AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXPokeUIRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentAboutWindowWithCallback(AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXPresentAboutWindowRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::askUserForConsumptiveInternetUsageWithReason(
    std::uint64_t reason, std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXAskUserForConsumptiveInternetUsageRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXAskUserForConsumptiveInternetUsageResponse>(result);
        callback(response ? response->canUseInternet() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setReason(reason);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::presentTerminationWindowWithReason(
    std::int64_t reason, std::function<void(bool, const std::optional<pf::Set>&)> callback) {
    auto request = makeRequestOfClass<AFXPresentTerminationWindowRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXPresentTerminationWindowResponse>(result);
        callback(response ? response->cancelledByUser() : false,
                 response ? response->quittedAppURLs() : std::nullopt);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setReason(reason);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::openOnlineHelpWithCallback(std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXOpenOnlineHelpRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXOpenOnlineHelpResponse>(result);
        callback(response ? response->didOpen() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::openFeedbackFormWithCallback(AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXOpenFeedbackFormRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::openCustomerWebAccount(const pf::Ref<AFXCustomer>& customer,
                                                   bool openAddPaymentPage,
                                                   std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXOpenCustomerWebAccountRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXOpenCustomerWebAccountResponse>(result);
        callback(response ? response->didOpenPage() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCustomer(customer);
    request->setOpenAddPaymentPage(openAddPaymentPage);
    performRequest(request, nullptr, respond);
}

void AFXUIManagementClient::changeStatusItemVisibilityToState(bool isVisible,
                                                              std::function<void(bool)> callback) {
    auto request = makeRequestOfClass<AFXChangeStatusItemVisibilityRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXChangeStatusItemVisibilityResponse>(result);
        callback(response ? response->isVisible() : false);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setIsVisible(isVisible);
    performRequest(request, nullptr, respond);
}
