#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"

// The answer to AFXNoteTeaserDidLaunchRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXNoteTeaserDidLaunchResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchResponse)
};
