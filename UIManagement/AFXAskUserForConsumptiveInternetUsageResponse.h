#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXAskUserForConsumptiveInternetUsageRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAskUserForConsumptiveInternetUsageResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageResponse)

public:
    bool canUseInternet = false;

    using Fields = AFXFields<
        AFXField<"canUseInternet", &AFXAskUserForConsumptiveInternetUsageResponse::canUseInternet>>;
};
