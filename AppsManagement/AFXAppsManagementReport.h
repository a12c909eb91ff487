#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"

// The base of the apps management service's reports.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAppsManagementReport : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXAppsManagementReport)
};
