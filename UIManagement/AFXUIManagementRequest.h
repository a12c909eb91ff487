#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"

// The base of the uI management service's requests. The service exists once per machine, so
// "serviceID" is a AFXGlobalServiceID here: a request naming another kind is refused on arrival.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUIManagementRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXUIManagementRequest)
};
