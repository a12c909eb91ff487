/*
 * Implements the recommendations client's two operations by handing their arguments and callback
 * to send, typed with the matching request class.
 */
#include "Recommendations/AFXRecommendationsClient.h"

#include "Recommendations/AFXRecommendationsRequests.h"

PF_DEFINE_CLASS(AFXRecommendationsClient, AFXRegularManagementClient)

void AFXRecommendationsClient::fetchRecommendedAppForAppID(
    std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) {
    // The request's Declaration ties this call to fetchRecommendedAppForAppID, its single appID
    // field and AFXFetchRecommendedAppResponse.
    send<AFXFetchRecommendedAppRequest>(appID, std::move(callback));
}

void AFXRecommendationsClient::fetchWelcomeRecommendedAppsExcludingAppIDs(
    const pf::Set& appIDsToExclude, AFXResultCallback<pf::Array> callback) {
    // The Declaration lists appIDsToExclude as a field whose elements are numbers.
    send<AFXFetchWelcomeRecommendedAppsRequest>(appIDsToExclude, std::move(callback));
}
