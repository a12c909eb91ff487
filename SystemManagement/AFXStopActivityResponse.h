#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXStopActivityRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopActivityResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXStopActivityResponse)
};
