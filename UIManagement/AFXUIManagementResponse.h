#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessResponse.h"

// The base of the uI management service's responses.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUIManagementResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXUIManagementResponse)
};
