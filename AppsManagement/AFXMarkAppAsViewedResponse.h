#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"

// The answer to AFXMarkAppAsViewedRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXMarkAppAsViewedResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXMarkAppAsViewedResponse)
};
