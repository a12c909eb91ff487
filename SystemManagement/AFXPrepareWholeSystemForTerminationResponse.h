#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXPrepareWholeSystemForTerminationRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareWholeSystemForTerminationResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationResponse)

public:
    bool canTerminate = false;

    using Fields = AFXFields<
        AFXField<"canTerminate", &AFXPrepareWholeSystemForTerminationResponse::canTerminate>>;
};
