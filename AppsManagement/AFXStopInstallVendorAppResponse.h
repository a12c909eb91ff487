#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"

// The answer to AFXStopInstallVendorAppRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopInstallVendorAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXStopInstallVendorAppResponse)
};
