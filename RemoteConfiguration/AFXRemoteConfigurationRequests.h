#pragma once

#include "RemoteConfiguration/AFXFetchRemoteConfigurationRequest.h"
#include "SpecificTools/Services/AFXRequestList.h"

// The remote configuration service's catalogue: its request classes.
using AFXRemoteConfigurationRequests = AFXRequestList<AFXFetchRemoteConfigurationRequest>;
