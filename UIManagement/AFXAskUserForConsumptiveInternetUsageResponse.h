#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXAskUserForConsumptiveInternetUsageRequest: "canUseInternet".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAskUserForConsumptiveInternetUsageResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageResponse)

public:
    bool canUseInternet() const { return canUseInternet_; }
    void setCanUseInternet(bool canUseInternet) { canUseInternet_ = canUseInternet; }

private:
    bool canUseInternet_ = false;
};
