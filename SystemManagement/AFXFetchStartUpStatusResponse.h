#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchStartUpStatusRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchStartUpStatusResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchStartUpStatusResponse)

public:
    std::int64_t status = 0;

    using Fields = AFXFields<AFXField<"status", &AFXFetchStartUpStatusResponse::status>>;
};
