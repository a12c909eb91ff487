#pragma once

#include "RemoteConfiguration/AFXFetchRemoteConfigurationResponse.h"
#include "RemoteConfiguration/AFXRemoteConfigurationRequest.h"
#include "RemoteConfiguration/AFXRemoteConfigurationService.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for the store's remote configuration.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRemoteConfigurationRequest
    : public AFXDeclaredRequest<AFXFetchRemoteConfigurationRequest, AFXRemoteConfigurationRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRemoteConfigurationRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXRemoteConfigurationService::fetchRemoteConfigurationWithCallback,
                              AFXFetchRemoteConfigurationResponse>;
};
