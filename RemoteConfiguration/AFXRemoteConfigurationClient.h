#pragma once

#include <string_view>

#include "RemoteConfiguration/AFXRemoteConfigurationService.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"

// The typed client of the remote configuration service of one environment.
// Thread rule: thread-safe; callbacks run on the queue the answer arrives on.
class AFXRemoteConfigurationClient : public AFXRegularManagementClient,
                                     public AFXRemoteConfigurationService {
    PF_DECLARE_CLASS(AFXRemoteConfigurationClient)

public:
    static std::string_view interprocessServiceName() { return serviceName; }
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }

    void fetchRemoteConfigurationWithCallback(
        AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) override;

protected:
    const AFXRequestClasses& clientRequestClasses() const override { return requestClasses(); }
};
