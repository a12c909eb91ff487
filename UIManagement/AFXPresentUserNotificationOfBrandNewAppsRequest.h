#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for a user notification of new apps (answered at once): performed as
// presentUserNotificationOfBrandNewApps(brandNewApps) on the AFXUIManagementService and answered
// with AFXPresentUserNotificationOfBrandNewAppsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationOfBrandNewAppsRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPresentUserNotificationOfBrandNewAppsResponse::staticClass();
    }
    const pf::Set& brandNewApps() const { return brandNewApps_; }
    void setBrandNewApps(pf::Set brandNewApps) { brandNewApps_ = std::move(brandNewApps); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Set brandNewApps_;
};
