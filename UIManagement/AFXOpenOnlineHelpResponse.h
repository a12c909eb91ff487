#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXOpenOnlineHelpRequest: "didOpen".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenOnlineHelpResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenOnlineHelpResponse)

public:
    bool didOpen() const { return didOpen_; }
    void setDidOpen(bool didOpen) { didOpen_ = didOpen; }

private:
    bool didOpen_ = false;
};
