#pragma once

#include "SpecificTools/Interprocess/AFXInterprocessResponse.h"

// The base of the remote configuration service's responses.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRemoteConfigurationResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXRemoteConfigurationResponse)
};
