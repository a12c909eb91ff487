#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXOpenOnlineHelpRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenOnlineHelpResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenOnlineHelpResponse)

public:
    bool didOpen = false;

    using Fields = AFXFields<AFXField<"didOpen", &AFXOpenOnlineHelpResponse::didOpen>>;
};
