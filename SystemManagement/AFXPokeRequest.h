#pragma once

#include "SystemManagement/AFXPokeResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for a sign of life (the service is made if it was not): performed as pokeWithCallback(,
// callback) on the AFXSystemManagementService and answered with AFXPokeResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPokeRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPokeRequest)

public:
    static const pf::Class& responseClass() { return AFXPokeResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
