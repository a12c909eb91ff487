#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXProposeToUninstallQuorixUIRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUninstallQuorixUIResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIResponse)

public:
    bool cancelled = false;

    using Fields =
        AFXFields<AFXField<"cancelled", &AFXProposeToUninstallQuorixUIResponse::cancelled>>;
};
