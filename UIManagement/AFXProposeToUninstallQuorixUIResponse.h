#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXProposeToUninstallQuorixUIRequest: "cancelled".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUninstallQuorixUIResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIResponse)

public:
    bool cancelled() const { return cancelled_; }
    void setCancelled(bool cancelled) { cancelled_ = cancelled; }

private:
    bool cancelled_ = false;
};
