#pragma once

#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXUninstallQuorixResponse.h"

// Asks for uninstalling the desktop client: performed as uninstallQuorixForce(force, callback) on
// the AFXSystemManagementService and answered with AFXUninstallQuorixResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUninstallQuorixRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXUninstallQuorixRequest)

public:
    static const pf::Class& responseClass() { return AFXUninstallQuorixResponse::staticClass(); }
    bool force() const { return force_; }
    void setForce(bool force) { force_ = force; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool force_ = false;
};
