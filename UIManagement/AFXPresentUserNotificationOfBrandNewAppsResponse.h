#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXPresentUserNotificationOfBrandNewAppsRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationOfBrandNewAppsResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsResponse)
};
