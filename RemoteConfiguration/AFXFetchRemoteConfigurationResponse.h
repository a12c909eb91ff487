#pragma once

#include "RemoteConfiguration/AFXRemoteConfiguration.h"
#include "RemoteConfiguration/AFXRemoteConfigurationResponse.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchRemoteConfigurationRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRemoteConfigurationResponse : public AFXRemoteConfigurationResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRemoteConfigurationResponse)

public:
    pf::Ref<AFXRemoteConfiguration> remoteConfiguration;

    using Fields = AFXFields<
        AFXField<"remoteConfiguration", &AFXFetchRemoteConfigurationResponse::remoteConfiguration>>;
};
