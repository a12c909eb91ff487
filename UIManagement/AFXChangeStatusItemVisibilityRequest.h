#pragma once

#include "UIManagement/AFXChangeStatusItemVisibilityResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for showing or hiding the status item: performed as
// changeStatusItemVisibilityToState(isVisible, callback) on the AFXUIManagementService and answered
// with AFXChangeStatusItemVisibilityResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXChangeStatusItemVisibilityRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityRequest)

public:
    static const pf::Class& responseClass() {
        return AFXChangeStatusItemVisibilityResponse::staticClass();
    }
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool isVisible) { isVisible_ = isVisible; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool isVisible_ = false;
};
