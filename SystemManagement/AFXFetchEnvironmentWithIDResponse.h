#pragma once

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchEnvironmentWithIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchEnvironmentWithIDResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDResponse)

public:
    pf::Ref<AFXEnvironment> environment;

    using Fields =
        AFXFields<AFXField<"environment", &AFXFetchEnvironmentWithIDResponse::environment>>;
};
