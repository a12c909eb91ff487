#pragma once

#include <cstdint>

#include "SystemManagement/AFXFetchUninstallerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the program that uninstalls (type 1: the desktop client): performed as
// fetchUninstallerExecutableInfoWithType(uninstallType, callback) on the AFXSystemManagementService
// and answered with AFXFetchUninstallerResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchUninstallerRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchUninstallerRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchUninstallerResponse::staticClass(); }
    std::int64_t uninstallType() const { return uninstallType_; }
    void setUninstallType(std::int64_t uninstallType) { uninstallType_ = uninstallType; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::int64_t uninstallType_ = 0;
};
