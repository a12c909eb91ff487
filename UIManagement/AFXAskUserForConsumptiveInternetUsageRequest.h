#pragma once

#include <cstdint>

#include "UIManagement/AFXAskUserForConsumptiveInternetUsageResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for asking the user about a metered connection: performed as
// askUserForConsumptiveInternetUsageWithReason(reason, callback) on the AFXUIManagementService and
// answered with AFXAskUserForConsumptiveInternetUsageResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXAskUserForConsumptiveInternetUsageRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageRequest)

public:
    static const pf::Class& responseClass() {
        return AFXAskUserForConsumptiveInternetUsageResponse::staticClass();
    }
    std::uint64_t reason() const { return reason_; }
    void setReason(std::uint64_t reason) { reason_ = reason; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::uint64_t reason_ = 0;
};
