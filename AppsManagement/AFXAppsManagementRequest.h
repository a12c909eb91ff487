#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"

// The base of the apps management service's requests. The service exists once per environment, so
// "serviceID" is a AFXEnvironmentServiceID here: a request naming another kind is refused on arrival.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAppsManagementRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXAppsManagementRequest)
};
