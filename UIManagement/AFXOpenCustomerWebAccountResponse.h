#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXOpenCustomerWebAccountRequest: "didOpenPage".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenCustomerWebAccountResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenCustomerWebAccountResponse)

public:
    bool didOpenPage() const { return didOpenPage_; }
    void setDidOpenPage(bool didOpenPage) { didOpenPage_ = didOpenPage; }

private:
    bool didOpenPage_ = false;
};
