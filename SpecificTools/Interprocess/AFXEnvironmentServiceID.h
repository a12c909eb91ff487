#pragma once

#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Interprocess/AFXServiceID.h"

// A service that exists once per environment (apps management, remote configuration).
// Thread rule: immutable once made; shared freely between threads.
class AFXEnvironmentServiceID : public AFXServiceID {
    KT_DECLARE_REFLECTED_CLASS(AFXEnvironmentServiceID)

public:
    static pf::Ref<AFXEnvironmentServiceID> make(std::string serviceName, pf::Ref<AFXEnvironmentID> environmentID);
    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }
    // "Environment(<environment ID>) Service ID"
    std::string description() const override;

private:
    pf::Ref<AFXEnvironmentID> environmentID_;
};
