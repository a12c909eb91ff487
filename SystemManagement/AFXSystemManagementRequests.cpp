// The catalogue's message classes and the list of request classes both sides build their
// interfaces from.
#include "SystemManagement/AFXSystemManagementRequests.h"

namespace {

// Calls the activity operation with the request's activity and report stream; answered at once.
template <class Response, class Request>
void performActivityRequest(const Request& request, AFXBaseService& service,
                            const AFXInterprocessRequest::ResponseHandler& responseHandler,
                            void (AFXActivityManagementService::*operation)(
                                const pf::Ref<AFXActivity>&, const std::optional<pf::UUID>&)) {
    // serviceFor also receives the response handler. A null target means the operation is skipped
    // and no answer is sent from this function.
    auto* target =
        afx::management::serviceFor<AFXSystemManagementService>(service, request, responseHandler);
    // When a target exists, the activity goes with request.reportStreamID(). That value is not a
    // declared field; it comes from the stream that carried the request. The service uses it to
    // end the activity once that stream's connection goes.
    if (!target)
        return;
    (target->*operation)(request.activity, request.reportStreamID());
    // The answer goes out as soon as the operation returns, without waiting for any work the
    // operation starts. The response class is fixed by the template argument.
    afx::management::answerNow<Response>(responseHandler);
}

}  // namespace

// Every request in AFXSystemManagementRequests is registered here in the list's order, each
// preceded by its response. Requests derive from AFXSystemManagementRequest and responses from
// AFXSystemManagementResponse. Classes with declared fields pass afx_declareFields(p). Classes
// with no fields omit it, such as AFXStopActivityResponse.
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPokeResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPokeRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXCheckForUpdatesResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXCheckForUpdatesRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXSignOutCustomerResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSignOutCustomerRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXUninstallQuorixResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXUninstallQuorixRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXSignInWithCredentialsResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSignInWithCredentialsRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentCustomerResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCurrentCustomerRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerWithIDResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerWithIDRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerIdentityResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCustomerIdentityRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXStartActivityResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStartActivityRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXStopActivityResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopActivityRequest, AFXSystemManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchSignInWorkflowResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchSignInWorkflowRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorSystemManagementResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorSystemManagementRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXTearDownServiceResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXTearDownServiceRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchStartUpStatusResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchStartUpStatusRequest, AFXSystemManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXShowSignInResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXShowSignInRequest, AFXSystemManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchUninstallerResponse, AFXSystemManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchUninstallerRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionResponse,
                          AFXSystemManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionRequest,
                          AFXSystemManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionResponse,
                          AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionRequest,
                          AFXSystemManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenResponse, AFXSystemManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenRequest, AFXSystemManagementRequest,
                          afx_declareFields(p);)

const AFXRequestClasses& AFXSystemManagementService::requestClasses() {
    // The client returns this same list through clientRequestClasses.
    return AFXSystemManagementRequests::classes();
}

// The report handler goes unused because activity requests are answered at once and report
// nothing.
void AFXStartActivityRequest::performOnService(AFXBaseService& service, ReportHandler,
                                               ResponseHandler responseHandler) {
    // The operation is passed as a member pointer, so the start and stop paths share one body.
    // They differ only in that operation and in the response class.
    performActivityRequest<AFXStartActivityResponse>(
        *this, service, responseHandler,
        &AFXActivityManagementService::startActivityReportStreamID);
}

// Follows the same path as the start request.
void AFXStopActivityRequest::performOnService(AFXBaseService& service, ReportHandler,
                                              ResponseHandler responseHandler) {
    // Uses the stop operation and the empty AFXStopActivityResponse.
    performActivityRequest<AFXStopActivityResponse>(
        *this, service, responseHandler, &AFXActivityManagementService::stopActivityReportStreamID);
}
