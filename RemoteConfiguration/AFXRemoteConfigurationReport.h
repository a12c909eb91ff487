#pragma once

#include "RemoteConfiguration/AFXRemoteConfigurationResponse.h"

// The base of the remote configuration service's reports.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRemoteConfigurationReport : public AFXRemoteConfigurationResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXRemoteConfigurationReport)
};
