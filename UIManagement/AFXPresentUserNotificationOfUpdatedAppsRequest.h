#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for a user notification of updated apps (answered at once): performed as
// presentUserNotificationOfUpdatedApps(updatedApps) on the AFXUIManagementService and answered with
// AFXPresentUserNotificationOfUpdatedAppsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationOfUpdatedAppsRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationOfUpdatedAppsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPresentUserNotificationOfUpdatedAppsResponse::staticClass();
    }
    const pf::Set& updatedApps() const { return updatedApps_; }
    void setUpdatedApps(pf::Set updatedApps) { updatedApps_ = std::move(updatedApps); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Set updatedApps_;
};
