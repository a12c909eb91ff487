#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXChangeStatusItemVisibilityRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXChangeStatusItemVisibilityResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityResponse)

public:
    bool isVisible = false;

    using Fields =
        AFXFields<AFXField<"isVisible", &AFXChangeStatusItemVisibilityResponse::isVisible>>;
};
