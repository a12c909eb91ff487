#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXOpenCustomerWebAccountRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenCustomerWebAccountResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenCustomerWebAccountResponse)

public:
    bool didOpenPage = false;

    using Fields =
        AFXFields<AFXField<"didOpenPage", &AFXOpenCustomerWebAccountResponse::didOpenPage>>;
};
