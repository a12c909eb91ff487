#include "Recommendations/AFXRecommendationsServer.h"

PF_DEFINE_CLASS(AFXRecommendationsServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXRecommendationsServer::unsupportedOperation(
    std::string_view operation) const {
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXRecommendationsServer::fetchRecommendedAppForAppID(
    std::int64_t, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchRecommendedAppForAppID"));
}

void AFXRecommendationsServer::fetchWelcomeRecommendedAppsExcludingAppIDs(
    const pf::Set&, AFXResultCallback<pf::Array> callback) {
    if (callback)
        callback(unsupportedOperation("fetchWelcomeRecommendedAppsExcludingAppIDs"));
}
