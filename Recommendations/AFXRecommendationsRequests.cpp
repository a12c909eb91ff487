// The recommendations catalogue: its messages, how each request is performed on the service, and
// the
// list of request classes both sides build their interfaces from.
#include "Recommendations/AFXFetchRecommendedAppRequest.h"
#include "Recommendations/AFXFetchRecommendedAppResponse.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsRequest.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsResponse.h"
#include "Recommendations/AFXRecommendationsService.h"
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

using namespace afx::management;

KT_DEFINE_REFLECTED_CLASS(AFXFetchRecommendedAppResponse, AFXRecommendationsResponse,
                          p.property("recommendedApp",
                                     &AFXFetchRecommendedAppResponse::recommendedApp_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRecommendedAppRequest, AFXRecommendationsRequest,
                          p.property("appID", &AFXFetchRecommendedAppRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsResponse, AFXRecommendationsResponse,
                          p.property("recommendedApps",
                                     &AFXFetchWelcomeRecommendedAppsResponse::recommendedApps_,
                                     {.elementClasses = {&AFXRecommendedApp::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsRequest, AFXRecommendationsRequest,
                          p.property("appIDsToExclude",
                                     &AFXFetchWelcomeRecommendedAppsRequest::appIDsToExclude_,
                                     {.elementClasses = {&pf::Class::number}});)

const AFXRequestClasses& AFXRecommendationsService::requestClasses() {
    static const AFXRequestClasses classes{
        AFXRequestClassInfo::of<AFXFetchRecommendedAppRequest>(),
        AFXRequestClassInfo::of<AFXFetchWelcomeRecommendedAppsRequest>(),
    };
    return classes;
}

void AFXFetchRecommendedAppRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXRecommendationsService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchRecommendedAppForAppID(
        appID_, answerValue<AFXFetchRecommendedAppResponse, pf::Ref<AFXRecommendedApp>>(
                    std::move(responseHandler), [](AFXFetchRecommendedAppResponse& response,
                                                   const pf::Ref<AFXRecommendedApp>& value) {
                        response.setRecommendedApp(value);
                    }));
}

void AFXFetchWelcomeRecommendedAppsRequest::performOnService(AFXBaseService& service,
                                                             ReportHandler reportHandler,
                                                             ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXRecommendationsService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchWelcomeRecommendedAppsExcludingAppIDs(
        appIDsToExclude_, answerValue<AFXFetchWelcomeRecommendedAppsResponse, pf::Array>(
                              std::move(responseHandler),
                              [](AFXFetchWelcomeRecommendedAppsResponse& response,
                                 const pf::Array& value) { response.setRecommendedApps(value); }));
}
