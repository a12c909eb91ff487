#pragma once

#include <cstdint>

#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for permission to use a metered connection: performed as
// fetchConsumptiveInternetUsagePermissionWithReason(reason, canAskUser, callback) on the
// AFXSystemManagementService and answered with AFXFetchConsumptiveInternetUsagePermissionResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchConsumptiveInternetUsagePermissionRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchConsumptiveInternetUsagePermissionResponse::staticClass();
    }
    bool canAskUser() const { return canAskUser_; }
    void setCanAskUser(bool canAskUser) { canAskUser_ = canAskUser; }
    std::uint64_t reason() const { return reason_; }
    void setReason(std::uint64_t reason) { reason_ = reason; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool canAskUser_ = false;
    std::uint64_t reason_ = 0;
};
