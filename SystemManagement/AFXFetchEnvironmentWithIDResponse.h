#pragma once

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchEnvironmentWithIDRequest: "environment".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchEnvironmentWithIDResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDResponse)

public:
    const pf::Ref<AFXEnvironment>& environment() const { return environment_; }
    void setEnvironment(pf::Ref<AFXEnvironment> environment) {
        environment_ = std::move(environment);
    }

private:
    pf::Ref<AFXEnvironment> environment_;
};
