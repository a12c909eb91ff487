#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXPresentUserNotificationRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationResponse)
};
