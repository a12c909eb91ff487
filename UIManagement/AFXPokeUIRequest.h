#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPokeUIResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for a sign of life.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPokeUIRequest : public AFXDeclaredRequest<AFXPokeUIRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPokeUIRequest)

public:
    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::pokeWithCallback, AFXPokeUIResponse>;
};
