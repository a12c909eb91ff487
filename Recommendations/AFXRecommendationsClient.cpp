#include "Recommendations/AFXRecommendationsClient.h"
#include "Recommendations/AFXFetchRecommendedAppRequest.h"
#include "Recommendations/AFXFetchWelcomeRecommendedAppsRequest.h"

using namespace afx::management;

PF_DEFINE_CLASS(AFXRecommendationsClient, AFXRegularManagementClient)

void AFXRecommendationsClient::fetchRecommendedAppForAppID(
    std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) {
    auto request = makeRequestOfClass<AFXFetchRecommendedAppRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchRecommendedAppResponse, pf::Ref<AFXRecommendedApp>>(
                result, [](const AFXFetchRecommendedAppResponse& response) {
                    return response.recommendedApp();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    performRequest(request, nullptr, respond);
}

void AFXRecommendationsClient::fetchWelcomeRecommendedAppsExcludingAppIDs(
    const pf::Set& appIDsToExclude, AFXResultCallback<pf::Array> callback) {
    auto request = makeRequestOfClass<AFXFetchWelcomeRecommendedAppsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchWelcomeRecommendedAppsResponse, pf::Array>(
                result, [](const AFXFetchWelcomeRecommendedAppsResponse& response) {
                    return response.recommendedApps();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppIDsToExclude(appIDsToExclude);
    performRequest(request, nullptr, respond);
}
