#pragma once

#include "UIManagement/AFXProposeToUninstallQuorixUIResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for offering to uninstall the desktop client: performed as
// proposeToUninstallQuorixWithCallback(, callback) on the AFXUIManagementService and answered with
// AFXProposeToUninstallQuorixUIResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUninstallQuorixUIRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIRequest)

public:
    static const pf::Class& responseClass() {
        return AFXProposeToUninstallQuorixUIResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
