// The recommendations catalogue's message classes and the list of request classes both sides
// build their interfaces from.
#include "Recommendations/AFXRecommendationsRequests.h"

KT_DEFINE_REFLECTED_CLASS(AFXFetchRecommendedAppResponse, AFXRecommendationsResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRecommendedAppRequest, AFXRecommendationsRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsResponse, AFXRecommendationsResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchWelcomeRecommendedAppsRequest, AFXRecommendationsRequest,
                          afx_declareFields(p);)

const AFXRequestClasses& AFXRecommendationsService::requestClasses() {
    return AFXRecommendationsRequests::classes();
}
