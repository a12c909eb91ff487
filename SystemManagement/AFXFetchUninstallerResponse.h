#pragma once

#include "SpecificTools/Catalogue/AFXExecutableInfo.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchUninstallerRequest: "executableInfo".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchUninstallerResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchUninstallerResponse)

public:
    const pf::Ref<AFXExecutableInfo>& executableInfo() const { return executableInfo_; }
    void setExecutableInfo(pf::Ref<AFXExecutableInfo> executableInfo) {
        executableInfo_ = std::move(executableInfo);
    }

private:
    pf::Ref<AFXExecutableInfo> executableInfo_;
};
