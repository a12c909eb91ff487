#pragma once

#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXChangeStatusItemVisibilityRequest: "isVisible".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXChangeStatusItemVisibilityResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityResponse)

public:
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool isVisible) { isVisible_ = isVisible; }

private:
    bool isVisible_ = false;
};
