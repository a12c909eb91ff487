/*
 * Registers the three abstract base classes of the recommendations messages with the reflection
 * system.
 */
#include "Recommendations/AFXRecommendationsReport.h"
#include "Recommendations/AFXRecommendationsRequest.h"
#include "Recommendations/AFXRecommendationsResponse.h"

// Only the request base adds a property: serviceID, whose objects must be AFXCustomerServiceID.
// Each of the three classes is marked abstract.
KT_DEFINE_REFLECTED_CLASS(AFXRecommendationsRequest, AFXInterprocessRequest,
                          p.property("serviceID", &AFXRecommendationsRequest::serviceID_, {.objectClasses = {&AFXCustomerServiceID::staticClass}});
                          p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXRecommendationsResponse, AFXInterprocessResponse, p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXRecommendationsReport, AFXRecommendationsResponse, p.configureClass([](auto& c) { c.abstract(); });)
