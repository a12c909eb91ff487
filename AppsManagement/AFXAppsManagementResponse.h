#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessResponse.h"

// The base of the apps management service's responses.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAppsManagementResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXAppsManagementResponse)
};
