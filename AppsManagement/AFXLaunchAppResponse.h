#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"

// The answer to AFXLaunchAppRequest: "instance".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXLaunchAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXLaunchAppResponse)

public:
    const pf::Ref<AFXAppInstance>& instance() const { return instance_; }
    void setInstance(pf::Ref<AFXAppInstance> instance) { instance_ = std::move(instance); }

private:
    pf::Ref<AFXAppInstance> instance_;
};
