#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXPokeResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for a sign of life (the service is made if it was not).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPokeRequest : public AFXDeclaredRequest<AFXPokeRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPokeRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::pokeWithCallback, AFXPokeResponse>;
};
