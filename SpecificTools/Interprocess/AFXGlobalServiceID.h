#pragma once

#include "SpecificTools/Interprocess/AFXServiceID.h"

// A service that exists once per machine (system management, UI management).
// Thread rule: immutable once made; shared freely between threads.
class AFXGlobalServiceID : public AFXServiceID {
    KT_DECLARE_REFLECTED_CLASS(AFXGlobalServiceID)

public:
    static pf::Ref<AFXGlobalServiceID> make(std::string serviceName);
    std::string description() const override { return "Global Service ID"; }
};
