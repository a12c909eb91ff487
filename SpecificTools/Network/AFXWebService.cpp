/*
 * Locks the weakly held network service. When the service has been released, it reports a
 * missing-service error to onError synchronously and returns null.
 */
#include "SpecificTools/Network/AFXWebService.h"

#include "SpecificTools/Errors/AFXErrors.h"

pf::Ref<AFXNetworkService> AFXWebService::requireNetworkService(const FailureBlock& onError) const {
    auto service = networkService();
    if (!service) onError(afx_makeErrorOfMissingServiceNamed("network service", "web service request"));
    return service;
}
