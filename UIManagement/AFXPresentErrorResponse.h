#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXPresentErrorRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentErrorResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentErrorResponse)
};
