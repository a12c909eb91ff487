#pragma once

#include "UIManagement/AFXPokeUIResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for a sign of life: performed as pokeWithCallback(, callback) on the AFXUIManagementService
// and answered with AFXPokeUIResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPokeUIRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPokeUIRequest)

public:
    static const pf::Class& responseClass() { return AFXPokeUIResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
