// The system management catalogue: its messages, how each request is performed on the service, and
// the
// list of request classes both sides build their interfaces from.
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXCheckForUpdatesRequest.h"
#include "SystemManagement/AFXCheckForUpdatesResponse.h"
#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXFetchCurrentCustomerRequest.h"
#include "SystemManagement/AFXFetchCurrentCustomerResponse.h"
#include "SystemManagement/AFXFetchCurrentEnvironmentRequest.h"
#include "SystemManagement/AFXFetchCurrentEnvironmentResponse.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenRequest.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenResponse.h"
#include "SystemManagement/AFXFetchCustomerIdentityRequest.h"
#include "SystemManagement/AFXFetchCustomerIdentityResponse.h"
#include "SystemManagement/AFXFetchCustomerWithIDRequest.h"
#include "SystemManagement/AFXFetchCustomerWithIDResponse.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDRequest.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDResponse.h"
#include "SystemManagement/AFXFetchSignInWorkflowRequest.h"
#include "SystemManagement/AFXFetchSignInWorkflowResponse.h"
#include "SystemManagement/AFXFetchStartUpStatusRequest.h"
#include "SystemManagement/AFXFetchStartUpStatusResponse.h"
#include "SystemManagement/AFXFetchUninstallerRequest.h"
#include "SystemManagement/AFXFetchUninstallerResponse.h"
#include "SystemManagement/AFXFinderSyncExtensionLaunchRequest.h"
#include "SystemManagement/AFXFinderSyncExtensionLaunchResponse.h"
#include "SystemManagement/AFXPokeRequest.h"
#include "SystemManagement/AFXPokeResponse.h"
#include "SystemManagement/AFXPrepareWholeSystemForTerminationRequest.h"
#include "SystemManagement/AFXPrepareWholeSystemForTerminationResponse.h"
#include "SystemManagement/AFXPresentErrorSystemManagementRequest.h"
#include "SystemManagement/AFXPresentErrorSystemManagementResponse.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenRequest.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenResponse.h"
#include "SystemManagement/AFXShowSignInRequest.h"
#include "SystemManagement/AFXShowSignInResponse.h"
#include "SystemManagement/AFXSignInWithCredentialsRequest.h"
#include "SystemManagement/AFXSignInWithCredentialsResponse.h"
#include "SystemManagement/AFXSignOutCustomerRequest.h"
#include "SystemManagement/AFXSignOutCustomerResponse.h"
#include "SystemManagement/AFXStartActivityRequest.h"
#include "SystemManagement/AFXStartActivityResponse.h"
#include "SystemManagement/AFXStopActivityRequest.h"
#include "SystemManagement/AFXStopActivityResponse.h"
#include "SystemManagement/AFXSystemManagementService.h"
#include "SystemManagement/AFXTearDownServiceRequest.h"
#include "SystemManagement/AFXTearDownServiceResponse.h"
#include "SystemManagement/AFXUninstallQuorixRequest.h"
#include "SystemManagement/AFXUninstallQuorixResponse.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

using namespace afx::management;

KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentResponse, AFXSystemManagementResponse,
                          p.property("environment",
                                     &AFXFetchCurrentEnvironmentResponse::environment_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentRequest, AFXSystemManagementRequest,
                          p.property("isUpdated", &AFXFetchCurrentEnvironmentRequest::isUpdated_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDResponse, AFXSystemManagementResponse,
                          p.property("environment",
                                     &AFXFetchEnvironmentWithIDResponse::environment_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDRequest, AFXSystemManagementRequest,
                          p.property("environmentID",
                                     &AFXFetchEnvironmentWithIDRequest::environmentID_);
                          p.property("isUpdated", &AFXFetchEnvironmentWithIDRequest::isUpdated_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXPokeResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPokeRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXCheckForUpdatesResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXCheckForUpdatesRequest, AFXSystemManagementRequest,
                          p.property("initiatedByUser",
                                     &AFXCheckForUpdatesRequest::initiatedByUser_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXSignOutCustomerResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSignOutCustomerRequest, AFXSystemManagementRequest,
                          p.property("customerID", &AFXSignOutCustomerRequest::customerID_);
                          p.property("showTerminationDialog",
                                     &AFXSignOutCustomerRequest::showTerminationDialog_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXUninstallQuorixResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXUninstallQuorixRequest, AFXSystemManagementRequest,
                          p.property("force", &AFXUninstallQuorixRequest::force_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXSignInWithCredentialsResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSignInWithCredentialsRequest, AFXSystemManagementRequest,
                          p.property("credentials",
                                     &AFXSignInWithCredentialsRequest::credentials_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentCustomerResponse, AFXSystemManagementResponse,
                          p.property("customer", &AFXFetchCurrentCustomerResponse::customer_);)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchCurrentCustomerRequest, AFXSystemManagementRequest,
    p.property("isUpdated", &AFXFetchCurrentCustomerRequest::isUpdated_, {.defaultValue = false});
    p.property("canDestroyInvalidCustomer",
               &AFXFetchCurrentCustomerRequest::canDestroyInvalidCustomer_,
               {.defaultValue = false});
    p.property("runningApplication", &AFXFetchCurrentCustomerRequest::runningApplication_);
    p.property("presentationStyle", &AFXFetchCurrentCustomerRequest::presentationStyle_,
               {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerWithIDResponse, AFXSystemManagementResponse,
                          p.property("customer", &AFXFetchCustomerWithIDResponse::customer_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerWithIDRequest, AFXSystemManagementRequest,
                          p.property("customerID", &AFXFetchCustomerWithIDRequest::customerID_);
                          p.property("isUpdated", &AFXFetchCustomerWithIDRequest::isUpdated_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenResponse, AFXSystemManagementResponse,
                          p.property("accessToken",
                                     &AFXFetchCustomerCabinetAccessTokenResponse::accessToken_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenRequest, AFXSystemManagementRequest,
                          p.property("customer",
                                     &AFXFetchCustomerCabinetAccessTokenRequest::customer_);
                          p.property("timeoutInterval",
                                     &AFXFetchCustomerCabinetAccessTokenRequest::timeoutInterval_,
                                     {.defaultValue = 0.0});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerIdentityResponse, AFXSystemManagementResponse,
                          p.property("identity", &AFXFetchCustomerIdentityResponse::identity_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerIdentityRequest, AFXSystemManagementRequest,
                          p.property("customerID", &AFXFetchCustomerIdentityRequest::customerID_);)
KT_DEFINE_REFLECTED_CLASS(AFXStartActivityResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStartActivityRequest, AFXSystemManagementRequest,
                          p.property("activity", &AFXStartActivityRequest::activity_);)
KT_DEFINE_REFLECTED_CLASS(AFXStopActivityResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopActivityRequest, AFXSystemManagementRequest,
                          p.property("activity", &AFXStopActivityRequest::activity_);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationResponse, AFXSystemManagementResponse,
                          p.property("canTerminate",
                                     &AFXPrepareWholeSystemForTerminationResponse::canTerminate_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchSignInWorkflowResponse, AFXSystemManagementResponse,
                          p.property("workflow", &AFXFetchSignInWorkflowResponse::workflow_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchSignInWorkflowRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorSystemManagementResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorSystemManagementRequest, AFXSystemManagementRequest,
                          p.property("error", &AFXPresentErrorSystemManagementRequest::error_);)
KT_DEFINE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXTearDownServiceResponse, AFXSystemManagementResponse,
                          p.property("willTerminate", &AFXTearDownServiceResponse::willTerminate_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXTearDownServiceRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchStartUpStatusResponse, AFXSystemManagementResponse,
                          p.property("status", &AFXFetchStartUpStatusResponse::status_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchStartUpStatusRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXShowSignInResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXShowSignInRequest, AFXSystemManagementRequest,
                          p.property("presentationStyle", &AFXShowSignInRequest::presentationStyle_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchUninstallerResponse, AFXSystemManagementResponse,
                          p.property("executableInfo",
                                     &AFXFetchUninstallerResponse::executableInfo_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchUninstallerRequest, AFXSystemManagementRequest,
                          p.property("uninstallType", &AFXFetchUninstallerRequest::uninstallType_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchConsumptiveInternetUsagePermissionResponse, AFXSystemManagementResponse,
    p.property("canUseInternet",
               &AFXFetchConsumptiveInternetUsagePermissionResponse::canUseInternet_,
               {.defaultValue = false});
    p.property("cancellationKey",
               &AFXFetchConsumptiveInternetUsagePermissionResponse::cancellationKey_);)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchConsumptiveInternetUsagePermissionRequest, AFXSystemManagementRequest,
    p.property("canAskUser", &AFXFetchConsumptiveInternetUsagePermissionRequest::canAskUser_,
               {.defaultValue = false});
    p.property("reason", &AFXFetchConsumptiveInternetUsagePermissionRequest::reason_,
               {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionResponse,
                          AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXCancelConsumptiveInternetUsagePermissionRequest, AFXSystemManagementRequest,
    p.property("cancellationKey",
               &AFXCancelConsumptiveInternetUsagePermissionRequest::cancellationKey_);)
KT_DEFINE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenRequest, AFXSystemManagementRequest,
                          p.property("deviceToken", &AFXSaveAPNSDeviceTokenRequest::deviceToken_);
                          p.property("customer", &AFXSaveAPNSDeviceTokenRequest::customer_);
                          p.property("environmentID",
                                     &AFXSaveAPNSDeviceTokenRequest::environmentID_);)

const AFXRequestClasses& AFXSystemManagementService::requestClasses() {
    static const AFXRequestClasses classes{
        AFXRequestClassInfo::of<AFXFetchCurrentEnvironmentRequest>(),
        AFXRequestClassInfo::of<AFXFetchEnvironmentWithIDRequest>(),
        AFXRequestClassInfo::of<AFXPokeRequest>(),
        AFXRequestClassInfo::of<AFXCheckForUpdatesRequest>(),
        AFXRequestClassInfo::of<AFXSignOutCustomerRequest>(),
        AFXRequestClassInfo::of<AFXUninstallQuorixRequest>(),
        AFXRequestClassInfo::of<AFXSignInWithCredentialsRequest>(),
        AFXRequestClassInfo::of<AFXFetchCurrentCustomerRequest>(),
        AFXRequestClassInfo::of<AFXFetchCustomerWithIDRequest>(),
        AFXRequestClassInfo::of<AFXFetchCustomerCabinetAccessTokenRequest>(),
        AFXRequestClassInfo::of<AFXFetchCustomerIdentityRequest>(),
        AFXRequestClassInfo::of<AFXStartActivityRequest>(),
        AFXRequestClassInfo::of<AFXStopActivityRequest>(),
        AFXRequestClassInfo::of<AFXPrepareWholeSystemForTerminationRequest>(),
        AFXRequestClassInfo::of<AFXFetchSignInWorkflowRequest>(),
        AFXRequestClassInfo::of<AFXPresentErrorSystemManagementRequest>(),
        AFXRequestClassInfo::of<AFXFinderSyncExtensionLaunchRequest>(),
        AFXRequestClassInfo::of<AFXTearDownServiceRequest>(),
        AFXRequestClassInfo::of<AFXFetchStartUpStatusRequest>(),
        AFXRequestClassInfo::of<AFXShowSignInRequest>(),
        AFXRequestClassInfo::of<AFXFetchUninstallerRequest>(),
        AFXRequestClassInfo::of<AFXFetchConsumptiveInternetUsagePermissionRequest>(),
        AFXRequestClassInfo::of<AFXCancelConsumptiveInternetUsagePermissionRequest>(),
        AFXRequestClassInfo::of<AFXSaveAPNSDeviceTokenRequest>(),
    };
    return classes;
}

void AFXFetchCurrentEnvironmentRequest::performOnService(AFXBaseService& service,
                                                         ReportHandler reportHandler,
                                                         ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCurrentEnvironmentUpdated(
        isUpdated_, answerValue<AFXFetchCurrentEnvironmentResponse, pf::Ref<AFXEnvironment>>(
                        std::move(responseHandler), [](AFXFetchCurrentEnvironmentResponse& response,
                                                       const pf::Ref<AFXEnvironment>& value) {
                            response.setEnvironment(value);
                        }));
}

void AFXFetchEnvironmentWithIDRequest::performOnService(AFXBaseService& service,
                                                        ReportHandler reportHandler,
                                                        ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchEnvironmentWithIDIsUpdated(
        environmentID_, isUpdated_,
        answerValue<AFXFetchEnvironmentWithIDResponse, pf::Ref<AFXEnvironment>>(
            std::move(responseHandler),
            [](AFXFetchEnvironmentWithIDResponse& response, const pf::Ref<AFXEnvironment>& value) {
                response.setEnvironment(value);
            }));
}

void AFXPokeRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                      ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->pokeWithCallback(answerEmpty<AFXPokeResponse>(std::move(responseHandler)));
}

void AFXCheckForUpdatesRequest::performOnService(AFXBaseService& service,
                                                 ReportHandler reportHandler,
                                                 ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->checkForUpdatesInitiatedByUser(
        initiatedByUser_,
        answerErrorOrEmpty<AFXCheckForUpdatesResponse>(std::move(responseHandler)));
}

void AFXSignOutCustomerRequest::performOnService(AFXBaseService& service,
                                                 ReportHandler reportHandler,
                                                 ResponseHandler responseHandler) {
    (void)reportHandler;  // sends no reports, whatever the sender asked for
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->signOutCustomerWithID(
        customerID_, showTerminationDialog_,
        answerErrorOrEmpty<AFXSignOutCustomerResponse>(std::move(responseHandler)));
}

void AFXUninstallQuorixRequest::performOnService(AFXBaseService& service,
                                                 ReportHandler reportHandler,
                                                 ResponseHandler responseHandler) {
    (void)reportHandler;  // sends no reports, whatever the sender asked for
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->uninstallQuorixForce(
        force_, answerErrorOrEmpty<AFXUninstallQuorixResponse>(std::move(responseHandler)));
}

void AFXSignInWithCredentialsRequest::performOnService(AFXBaseService& service,
                                                       ReportHandler reportHandler,
                                                       ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->signInWithCredentials(credentials_);
    answerNow<AFXSignInWithCredentialsResponse>(responseHandler);
}

void AFXFetchCurrentCustomerRequest::performOnService(AFXBaseService& service,
                                                      ReportHandler reportHandler,
                                                      ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCurrentCustomerUpdated(
        isUpdated_, canDestroyInvalidCustomer_, runningApplication_, presentationStyle_,
        answerValue<AFXFetchCurrentCustomerResponse, pf::Ref<AFXCustomer>>(
            std::move(responseHandler),
            [](AFXFetchCurrentCustomerResponse& response, const pf::Ref<AFXCustomer>& value) {
                response.setCustomer(value);
            }));
}

void AFXFetchCustomerWithIDRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCustomerWithID(
        customerID_, isUpdated_,
        answerValue<AFXFetchCustomerWithIDResponse, pf::Ref<AFXCustomer>>(
            std::move(responseHandler),
            [](AFXFetchCustomerWithIDResponse& response, const pf::Ref<AFXCustomer>& value) {
                response.setCustomer(value);
            }));
}

void AFXFetchCustomerCabinetAccessTokenRequest::performOnService(AFXBaseService& service,
                                                                 ReportHandler reportHandler,
                                                                 ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCustomerCabinetAccessToken(
        customer_, timeoutInterval_,
        answerValue<AFXFetchCustomerCabinetAccessTokenResponse, std::string>(
            std::move(responseHandler),
            [](AFXFetchCustomerCabinetAccessTokenResponse& response, const std::string& value) {
                response.setAccessToken(value);
            }));
}

void AFXFetchCustomerIdentityRequest::performOnService(AFXBaseService& service,
                                                       ReportHandler reportHandler,
                                                       ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchCustomerIdentityWithID(
        customerID_, answerValue<AFXFetchCustomerIdentityResponse, pf::Ref<AFXCustomerIdentity>>(
                         std::move(responseHandler), [](AFXFetchCustomerIdentityResponse& response,
                                                        const pf::Ref<AFXCustomerIdentity>& value) {
                             response.setIdentity(value);
                         }));
}

void AFXStartActivityRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                               ResponseHandler responseHandler) {
    (void)reportHandler;  // sends no reports, whatever the sender asked for
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->startActivityReportStreamID(activity_, reportStreamID());
    answerNow<AFXStartActivityResponse>(responseHandler);
}

void AFXStopActivityRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                              ResponseHandler responseHandler) {
    (void)reportHandler;  // sends no reports, whatever the sender asked for
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->stopActivityReportStreamID(activity_, reportStreamID());
    answerNow<AFXStopActivityResponse>(responseHandler);
}

void AFXPrepareWholeSystemForTerminationRequest::performOnService(AFXBaseService& service,
                                                                  ReportHandler reportHandler,
                                                                  ResponseHandler responseHandler) {
    (void)reportHandler;  // sends no reports, whatever the sender asked for
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->prepareWholeSystemForTerminationWithCallback(
        [responseHandler = std::move(responseHandler)](bool canTerminate) {
            auto response = pf::make<AFXPrepareWholeSystemForTerminationResponse>();
            response->setCanTerminate(canTerminate);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXFetchSignInWorkflowRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchSignInWorkflowWithCallback(
        answerValue<AFXFetchSignInWorkflowResponse, pf::Ref<AFXSignInWorkflow>>(
            std::move(responseHandler),
            [](AFXFetchSignInWorkflowResponse& response, const pf::Ref<AFXSignInWorkflow>& value) {
                response.setWorkflow(value);
            }));
}

void AFXPresentErrorSystemManagementRequest::performOnService(AFXBaseService& service,
                                                              ReportHandler reportHandler,
                                                              ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->presentError(
        error_, answerEmpty<AFXPresentErrorSystemManagementResponse>(std::move(responseHandler)));
}

void AFXFinderSyncExtensionLaunchRequest::performOnService(AFXBaseService& service,
                                                           ReportHandler reportHandler,
                                                           ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->notifyFinderSyncExtensionLaunchedWithCallback(
        answerEmpty<AFXFinderSyncExtensionLaunchResponse>(std::move(responseHandler)));
}

void AFXTearDownServiceRequest::performOnService(AFXBaseService& service,
                                                 ReportHandler reportHandler,
                                                 ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->tearDownServiceWithCallback(
        [responseHandler = std::move(responseHandler)](bool willTerminate) {
            auto response = pf::make<AFXTearDownServiceResponse>();
            response->setWillTerminate(willTerminate);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXFetchStartUpStatusRequest::performOnService(AFXBaseService& service,
                                                    ReportHandler reportHandler,
                                                    ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchStartUpStatusWithCallback(answerValue<AFXFetchStartUpStatusResponse, std::int64_t>(
        std::move(responseHandler), [](AFXFetchStartUpStatusResponse& response,
                                       std::int64_t value) { response.setStatus(value); }));
}

void AFXShowSignInRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                            ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->showSignInWithPresentationStyle(
        presentationStyle_, answerEmpty<AFXShowSignInResponse>(std::move(responseHandler)));
}

void AFXFetchUninstallerRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchUninstallerExecutableInfoWithType(
        uninstallType_,
        answerValue<AFXFetchUninstallerResponse, pf::Ref<AFXExecutableInfo>>(
            std::move(responseHandler),
            [](AFXFetchUninstallerResponse& response, const pf::Ref<AFXExecutableInfo>& value) {
                response.setExecutableInfo(value);
            }));
}

void AFXFetchConsumptiveInternetUsagePermissionRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchConsumptiveInternetUsagePermissionWithReason(
        reason_, canAskUser_,
        [responseHandler = std::move(responseHandler)](
            bool canUseInternet, const std::optional<std::string>& cancellationKey) {
            auto response = pf::make<AFXFetchConsumptiveInternetUsagePermissionResponse>();
            response->setCanUseInternet(canUseInternet);
            response->setCancellationKey(cancellationKey);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXCancelConsumptiveInternetUsagePermissionRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->cancelConsumptiveInternetUsagePermission(cancellationKey_);
    answerNow<AFXCancelConsumptiveInternetUsagePermissionResponse>(responseHandler);
}

void AFXSaveAPNSDeviceTokenRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXSystemManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->saveAPNSDeviceToken(
        deviceToken_, customer_, environmentID_,
        answerErrorOrEmpty<AFXSaveAPNSDeviceTokenResponse>(std::move(responseHandler)));
}
