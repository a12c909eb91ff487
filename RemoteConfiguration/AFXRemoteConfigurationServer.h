#pragma once

#include <string_view>

#include "RemoteConfiguration/AFXRemoteConfigurationService.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"

// The base of the object that serves the remote configuration service of one environment: its
// operation answers the missing-service error until a subclass implements it.
// Thread rule: thread-safe; operations are called on the queues requests arrive on.
class AFXRemoteConfigurationServer : public AFXRegularManagementServer,
                                     public AFXRemoteConfigurationService {
    PF_DECLARE_CLASS(AFXRemoteConfigurationServer)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }

protected:
    AFXRemoteConfigurationServer() = default;
};
