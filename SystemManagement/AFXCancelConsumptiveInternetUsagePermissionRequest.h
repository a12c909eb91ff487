#pragma once

#include <string>

#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for giving a metered-connection permission back (answered at once): performed as
// cancelConsumptiveInternetUsagePermission(cancellationKey) on the AFXSystemManagementService and
// answered with AFXCancelConsumptiveInternetUsagePermissionResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCancelConsumptiveInternetUsagePermissionRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXCancelConsumptiveInternetUsagePermissionRequest)

public:
    static const pf::Class& responseClass() {
        return AFXCancelConsumptiveInternetUsagePermissionResponse::staticClass();
    }
    const std::string& cancellationKey() const { return cancellationKey_; }
    void setCancellationKey(std::string cancellationKey) {
        cancellationKey_ = std::move(cancellationKey);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string cancellationKey_;
};
