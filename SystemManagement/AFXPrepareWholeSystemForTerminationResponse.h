#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXPrepareWholeSystemForTerminationRequest: "canTerminate".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareWholeSystemForTerminationResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationResponse)

public:
    bool canTerminate() const { return canTerminate_; }
    void setCanTerminate(bool canTerminate) { canTerminate_ = canTerminate; }

private:
    bool canTerminate_ = false;
};
