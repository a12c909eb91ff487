#pragma once

#include <cstdint>

#include "UIManagement/AFXPresentTerminationWindowResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for the window that asks to quit apps before terminating: performed as
// presentTerminationWindowWithReason(reason, callback) on the AFXUIManagementService and answered
// with AFXPresentTerminationWindowResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentTerminationWindowRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentTerminationWindowRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPresentTerminationWindowResponse::staticClass();
    }
    std::int64_t reason() const { return reason_; }
    void setReason(std::int64_t reason) { reason_ = reason; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t reason_ = 0;
};
