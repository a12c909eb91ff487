#pragma once

#include "SpecificTools/Environment/AFXEnvironment.h"

// A service of one environment: told of the current environment when it changes (null when
// the new one is not its own).
// Thread rule: called on the services factory's queue.
class AFXEnvironmentBasedService {
public:
    virtual ~AFXEnvironmentBasedService() = default;
    virtual void updateEnvironment(const pf::Ref<AFXEnvironment>& environment) = 0;
    virtual pf::Ref<AFXEnvironmentID> environmentID() const = 0;
};
