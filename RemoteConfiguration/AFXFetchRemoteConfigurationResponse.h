#pragma once

#include "RemoteConfiguration/AFXRemoteConfiguration.h"
#include "RemoteConfiguration/AFXRemoteConfigurationResponse.h"

// The answer to AFXFetchRemoteConfigurationRequest: "remoteConfiguration".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRemoteConfigurationResponse : public AFXRemoteConfigurationResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRemoteConfigurationResponse)

public:
    const pf::Ref<AFXRemoteConfiguration>& remoteConfiguration() const {
        return remoteConfiguration_;
    }
    void setRemoteConfiguration(pf::Ref<AFXRemoteConfiguration> remoteConfiguration) {
        remoteConfiguration_ = std::move(remoteConfiguration);
    }

private:
    pf::Ref<AFXRemoteConfiguration> remoteConfiguration_;
};
