#pragma once

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXPokeRequest (it carries nothing of its own).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPokeResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPokeResponse)
};
