#pragma once

#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"

// The base of the recommendations service's requests. The service exists once per customer, so
// "serviceID" is a AFXCustomerServiceID here: a request naming another kind is refused on arrival.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRecommendationsRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXRecommendationsRequest)
};
