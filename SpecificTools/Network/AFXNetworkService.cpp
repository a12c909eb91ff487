/*
 * Creates the network service and forwards its environment and customer look-ups to the services
 * factory it holds weakly. The factory is locked afresh on each call. If the factory is gone, the
 * callback gets a missing-service error synchronously that names the factory and the operation.
 */
#include "SpecificTools/Network/AFXNetworkService.h"

#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

PF_DEFINE_CLASS(AFXNetworkService, pf::Object, )

pf::Ref<AFXNetworkService> AFXNetworkService::make(std::weak_ptr<AFXEnvironmentAndCustomerFetching> servicesFactory) {
    auto service = pf::make<AFXNetworkService>();
    service->servicesFactory_ = std::move(servicesFactory);
    service->internalQueue_ = KTBuildInternalDispatchQueue("com.quorix.network-service.queue");
    return service;
}

void AFXNetworkService::fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID,
                                               AFXEnvironmentAndCustomerFetching::EnvironmentCallback callback) const {
    auto factory = servicesFactory();
    if (!factory) {
        callback(afx_makeErrorOfMissingServiceNamed("services factory", "fetch environment with ID"));
        return;
    }
    factory->fetchEnvironmentWithID(environmentID, std::move(callback));
}

void AFXNetworkService::fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID,
                                            AFXEnvironmentAndCustomerFetching::CustomerCallback callback) const {
    auto factory = servicesFactory();
    if (!factory) {
        callback(afx_makeErrorOfMissingServiceNamed("services factory", "fetch customer with ID"));
        return;
    }
    // Customer look-ups made through the network service pass false for forceUpdate, so the
    // factory is never asked to refresh from here.
    factory->fetchCustomerWithID(customerID, false, std::move(callback));
}
