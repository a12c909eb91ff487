#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFinderSyncExtensionLaunchRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFinderSyncExtensionLaunchResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchResponse)
};
