// The UI management catalogue: its messages, how each request is performed on the service, and the
// list of request classes both sides build their interfaces from.
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "UIManagement/AFXAskUserForConsumptiveInternetUsageRequest.h"
#include "UIManagement/AFXAskUserForConsumptiveInternetUsageResponse.h"
#include "UIManagement/AFXChangeStatusItemVisibilityRequest.h"
#include "UIManagement/AFXChangeStatusItemVisibilityResponse.h"
#include "UIManagement/AFXFetchCredentialsRequest.h"
#include "UIManagement/AFXFetchCredentialsResponse.h"
#include "UIManagement/AFXLocalNotificationKindValueTransformer.h"
#include "UIManagement/AFXOpenCustomerWebAccountRequest.h"
#include "UIManagement/AFXOpenCustomerWebAccountResponse.h"
#include "UIManagement/AFXOpenFeedbackFormRequest.h"
#include "UIManagement/AFXOpenFeedbackFormResponse.h"
#include "UIManagement/AFXOpenOnlineHelpRequest.h"
#include "UIManagement/AFXOpenOnlineHelpResponse.h"
#include "UIManagement/AFXPokeUIRequest.h"
#include "UIManagement/AFXPokeUIResponse.h"
#include "UIManagement/AFXPresentAboutWindowRequest.h"
#include "UIManagement/AFXPresentAboutWindowResponse.h"
#include "UIManagement/AFXPresentErrorRequest.h"
#include "UIManagement/AFXPresentErrorResponse.h"
#include "UIManagement/AFXPresentTerminationWindowRequest.h"
#include "UIManagement/AFXPresentTerminationWindowResponse.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsResponse.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsResponse.h"
#include "UIManagement/AFXPresentUserNotificationRequest.h"
#include "UIManagement/AFXPresentUserNotificationResponse.h"
#include "UIManagement/AFXProposeToUninstallQuorixUIRequest.h"
#include "UIManagement/AFXProposeToUninstallQuorixUIResponse.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsRequest.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsResponse.h"
#include "UIManagement/AFXUIManagementService.h"

using namespace afx::management;

KT_DEFINE_REFLECTED_CLASS(AFXFetchCredentialsResponse, AFXUIManagementResponse,
                          p.property("credentials", &AFXFetchCredentialsResponse::credentials_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCredentialsRequest, AFXUIManagementRequest,
                          p.property("accountName", &AFXFetchCredentialsRequest::accountName_);
                          p.property("runningApplication",
                                     &AFXFetchCredentialsRequest::runningApplication_);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorRequest, AFXUIManagementRequest,
                          p.property("error", &AFXPresentErrorRequest::error_);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXPresentUserNotificationRequest, AFXUIManagementRequest,
    p.property("kind", &AFXPresentUserNotificationRequest::kind_,
               {.objectClasses = {&pf::Class::string},
                .defaultValue = std::uint64_t{0},
                .valueTransformer = AFXLocalNotificationKindValueTransformer::transformer()});)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXPresentUserNotificationOfBrandNewAppsRequest, AFXUIManagementRequest,
    p.property("brandNewApps", &AFXPresentUserNotificationOfBrandNewAppsRequest::brandNewApps_,
               {.elementClasses = {&AFXCodedApp::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfUpdatedAppsResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXPresentUserNotificationOfUpdatedAppsRequest, AFXUIManagementRequest,
    p.property("updatedApps", &AFXPresentUserNotificationOfUpdatedAppsRequest::updatedApps_,
               {.elementClasses = {&AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                                   &AFXVendorAppInstance::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXProposeToUpdateRunningApplicationsResponse, AFXUIManagementResponse,
    p.property("quittedApplications",
               &AFXProposeToUpdateRunningApplicationsResponse::quittedApplications_,
               {.elementClasses = {&AFXRunningApplication::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXProposeToUpdateRunningApplicationsRequest, AFXUIManagementRequest,
    p.property("runningApplications",
               &AFXProposeToUpdateRunningApplicationsRequest::runningApplications_,
               {.elementClasses = {&AFXRunningApplication::staticClass}});
    p.property("showUserNotification",
               &AFXProposeToUpdateRunningApplicationsRequest::showUserNotification_,
               {.defaultValue = false});
    p.property("additionalNotificationData",
               &AFXProposeToUpdateRunningApplicationsRequest::additionalNotificationData_);)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIResponse, AFXUIManagementResponse,
                          p.property("cancelled",
                                     &AFXProposeToUninstallQuorixUIResponse::cancelled_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPokeUIResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPokeUIRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPresentAboutWindowResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentAboutWindowRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(
    AFXAskUserForConsumptiveInternetUsageResponse, AFXUIManagementResponse,
    p.property("canUseInternet", &AFXAskUserForConsumptiveInternetUsageResponse::canUseInternet_,
               {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageRequest, AFXUIManagementRequest,
                          p.property("reason",
                                     &AFXAskUserForConsumptiveInternetUsageRequest::reason_,
                                     {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXPresentTerminationWindowResponse, AFXUIManagementResponse,
                          p.property("cancelledByUser",
                                     &AFXPresentTerminationWindowResponse::cancelledByUser_,
                                     {.defaultValue = false});
                          p.property("quittedAppURLs",
                                     &AFXPresentTerminationWindowResponse::quittedAppURLs_,
                                     {.elementClasses = {&pf::Class::url}});)
KT_DEFINE_REFLECTED_CLASS(AFXPresentTerminationWindowRequest, AFXUIManagementRequest,
                          p.property("reason", &AFXPresentTerminationWindowRequest::reason_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXOpenOnlineHelpResponse, AFXUIManagementResponse,
                          p.property("didOpen", &AFXOpenOnlineHelpResponse::didOpen_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXOpenOnlineHelpRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXOpenFeedbackFormResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXOpenFeedbackFormRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXOpenCustomerWebAccountResponse, AFXUIManagementResponse,
                          p.property("didOpenPage",
                                     &AFXOpenCustomerWebAccountResponse::didOpenPage_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXOpenCustomerWebAccountRequest, AFXUIManagementRequest,
                          p.property("customer", &AFXOpenCustomerWebAccountRequest::customer_);
                          p.property("openAddPaymentPage",
                                     &AFXOpenCustomerWebAccountRequest::openAddPaymentPage_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityResponse, AFXUIManagementResponse,
                          p.property("isVisible",
                                     &AFXChangeStatusItemVisibilityResponse::isVisible_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityRequest, AFXUIManagementRequest,
                          p.property("isVisible", &AFXChangeStatusItemVisibilityRequest::isVisible_,
                                     {.defaultValue = false});)

const AFXRequestClasses& AFXUIManagementService::requestClasses() {
    static const AFXRequestClasses classes{
        AFXRequestClassInfo::of<AFXFetchCredentialsRequest>(),
        AFXRequestClassInfo::of<AFXPresentErrorRequest>(),
        AFXRequestClassInfo::of<AFXPresentUserNotificationRequest>(),
        AFXRequestClassInfo::of<AFXPresentUserNotificationOfBrandNewAppsRequest>(),
        AFXRequestClassInfo::of<AFXPresentUserNotificationOfUpdatedAppsRequest>(),
        AFXRequestClassInfo::of<AFXProposeToUpdateRunningApplicationsRequest>(),
        AFXRequestClassInfo::of<AFXProposeToUninstallQuorixUIRequest>(),
        AFXRequestClassInfo::of<AFXPokeUIRequest>(),
        AFXRequestClassInfo::of<AFXPresentAboutWindowRequest>(),
        AFXRequestClassInfo::of<AFXAskUserForConsumptiveInternetUsageRequest>(),
        AFXRequestClassInfo::of<AFXPresentTerminationWindowRequest>(),
        AFXRequestClassInfo::of<AFXOpenOnlineHelpRequest>(),
        AFXRequestClassInfo::of<AFXOpenFeedbackFormRequest>(),
        AFXRequestClassInfo::of<AFXOpenCustomerWebAccountRequest>(),
        AFXRequestClassInfo::of<AFXChangeStatusItemVisibilityRequest>(),
    };
    return classes;
}

void AFXFetchCredentialsRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCredentialsWithAccountName(
        accountName_, runningApplication_,
        answerValue<AFXFetchCredentialsResponse, pf::Ref<AFXCustomerCredentials>>(
            std::move(responseHandler),
            [](AFXFetchCredentialsResponse& response,
               const pf::Ref<AFXCustomerCredentials>& value) { response.setCredentials(value); }));
}

void AFXPresentErrorRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                              ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentError(error_, answerEmpty<AFXPresentErrorResponse>(std::move(responseHandler)));
}

void AFXPresentUserNotificationRequest::performOnService(AFXBaseService& service,
                                                         ReportHandler reportHandler,
                                                         ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentUserNotificationOfKind(kind_);
    answerNow<AFXPresentUserNotificationResponse>(responseHandler);
}

void AFXPresentUserNotificationOfBrandNewAppsRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentUserNotificationOfBrandNewApps(brandNewApps_);
    answerNow<AFXPresentUserNotificationOfBrandNewAppsResponse>(responseHandler);
}

void AFXPresentUserNotificationOfUpdatedAppsRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentUserNotificationOfUpdatedApps(updatedApps_);
    answerNow<AFXPresentUserNotificationOfUpdatedAppsResponse>(responseHandler);
}

void AFXProposeToUpdateRunningApplicationsRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->proposeToUpdateRunningApplications(
        runningApplications_, showUserNotification_, additionalNotificationData_,
        [responseHandler =
             std::move(responseHandler)](const std::optional<pf::Set>& quittedApplications) {
            auto response = pf::make<AFXProposeToUpdateRunningApplicationsResponse>();
            response->setQuittedApplications(quittedApplications);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXProposeToUninstallQuorixUIRequest::performOnService(AFXBaseService& service,
                                                            ReportHandler reportHandler,
                                                            ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->proposeToUninstallQuorixWithCallback(
        [responseHandler = std::move(responseHandler)](bool cancelled) {
            auto response = pf::make<AFXProposeToUninstallQuorixUIResponse>();
            response->setCancelled(cancelled);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXPokeUIRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                        ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->pokeWithCallback(answerEmpty<AFXPokeUIResponse>(std::move(responseHandler)));
}

void AFXPresentAboutWindowRequest::performOnService(AFXBaseService& service,
                                                    ReportHandler reportHandler,
                                                    ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentAboutWindowWithCallback(
        answerEmpty<AFXPresentAboutWindowResponse>(std::move(responseHandler)));
}

void AFXAskUserForConsumptiveInternetUsageRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->askUserForConsumptiveInternetUsageWithReason(
        reason_, [responseHandler = std::move(responseHandler)](bool canUseInternet) {
            auto response = pf::make<AFXAskUserForConsumptiveInternetUsageResponse>();
            response->setCanUseInternet(canUseInternet);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXPresentTerminationWindowRequest::performOnService(AFXBaseService& service,
                                                          ReportHandler reportHandler,
                                                          ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentTerminationWindowWithReason(
        reason_, [responseHandler = std::move(responseHandler)](
                     bool cancelledByUser, const std::optional<pf::Set>& quittedAppURLs) {
            auto response = pf::make<AFXPresentTerminationWindowResponse>();
            response->setCancelledByUser(cancelledByUser);
            response->setQuittedAppURLs(quittedAppURLs);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXOpenOnlineHelpRequest::performOnService(AFXBaseService& service,
                                                ReportHandler reportHandler,
                                                ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->openOnlineHelpWithCallback(
        [responseHandler = std::move(responseHandler)](bool didOpen) {
            auto response = pf::make<AFXOpenOnlineHelpResponse>();
            response->setDidOpen(didOpen);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXOpenFeedbackFormRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->openFeedbackFormWithCallback(
        answerEmpty<AFXOpenFeedbackFormResponse>(std::move(responseHandler)));
}

void AFXOpenCustomerWebAccountRequest::performOnService(AFXBaseService& service,
                                                        ReportHandler reportHandler,
                                                        ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->openCustomerWebAccount(
        customer_, openAddPaymentPage_,
        [responseHandler = std::move(responseHandler)](bool didOpenPage) {
            auto response = pf::make<AFXOpenCustomerWebAccountResponse>();
            response->setDidOpenPage(didOpenPage);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXChangeStatusItemVisibilityRequest::performOnService(AFXBaseService& service,
                                                            ReportHandler reportHandler,
                                                            ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXUIManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->changeStatusItemVisibilityToState(
        isVisible_, [responseHandler = std::move(responseHandler)](bool isVisible) {
            auto response = pf::make<AFXChangeStatusItemVisibilityResponse>();
            response->setIsVisible(isVisible);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}
