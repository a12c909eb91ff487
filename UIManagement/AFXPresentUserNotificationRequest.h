#pragma once

#include <cstdint>

#include "UIManagement/AFXPresentUserNotificationResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for a user notification of a kind (answered at once): performed as
// presentUserNotificationOfKind(kind) on the AFXUIManagementService and answered with
// AFXPresentUserNotificationResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPresentUserNotificationResponse::staticClass();
    }
    std::uint64_t kind() const { return kind_; }
    void setKind(std::uint64_t kind) { kind_ = kind; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::uint64_t kind_ = 0;
};
