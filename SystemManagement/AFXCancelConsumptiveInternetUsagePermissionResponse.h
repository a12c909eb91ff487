#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXCancelConsumptiveInternetUsagePermissionRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCancelConsumptiveInternetUsagePermissionResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionResponse)
};
