#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXTearDownServiceRequest: "willTerminate".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXTearDownServiceResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXTearDownServiceResponse)

public:
    bool willTerminate() const { return willTerminate_; }
    void setWillTerminate(bool willTerminate) { willTerminate_ = willTerminate; }

private:
    bool willTerminate_ = false;
};
