/*
 * Declares the base of service objects hosted by a serving process, and the template that
 * registers a server class with a services factory. serviceClass<Server>() builds a description
 * whose adaptor maker makes one server adaptor per factory. Its service maker gets that adaptor
 * through makeServiceThroughAdaptor and initialises a new Server with it. Requests later reach
 * performRequest, which lets the request perform itself.
 */
#pragma once

#include <memory>

#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Services/AFXBaseService.h"
#include "SpecificTools/Services/AFXServiceClass.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

// The base of the service objects a serving process hosts: a request that arrives for the
// service's ID is performed by the request itself with this object as its service. A server
// class Server declares interprocessServiceName(), serviceIDClass() and requestClasses() and
// is registered with AFXRegularManagementServer::serviceClass<Server>().
// Thread rule: thread-safe.
class AFXRegularManagementServer : public AFXBaseService {
    PF_DECLARE_CLASS(AFXRegularManagementServer)

public:
    template <class Server>
    static AFXServiceClass serviceClass();

    // The adaptor given at initialisation, which initWithServiceID asserts is non-null.
    const pf::Ref<AFXRegularInterprocessServerAdaptor>& interprocessAdaptor() const { return interprocessAdaptor_; }

    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, AFXInterprocessRequest::ReportHandler reportHandler,
                        AFXInterprocessRequest::ResponseHandler responseHandler) override;

protected:
    AFXRegularManagementServer() = default;
    // Called by the service maker of serviceClass on the object it just made. It takes the adaptor
    // before the factory, the reverse of the client's order.
    void initWithServiceID(pf::Ref<AFXServiceID> serviceID, const AFXServiceClass& serviceClass,
                           pf::Ref<AFXRegularInterprocessServerAdaptor> interprocessAdaptor,
                           const std::shared_ptr<AFXServicesFactory>& servicesFactory);

private:
    pf::Ref<AFXRegularInterprocessServerAdaptor> interprocessAdaptor_;
};

template <class Server>
AFXServiceClass AFXRegularManagementServer::serviceClass() {
    AFXServiceClass description = AFXServiceClass::describe<Server>();
    const std::string name = description.interprocessServiceName;
    // Runs once per factory, from its start. A null adaptor is logged and no adaptor is kept for
    // the name, so every later attempt to make this service fails with a missing-adaptor error.
    description.makeInterprocessAdaptor = [name](const std::shared_ptr<AFXServicesFactory>& factory) {
        pf::Ref<pf::Error> error;
        auto adaptor = AFXRegularInterprocessServerAdaptor::make(name, Server::requestClasses(), factory,
                                                                 factory->interprocessTimings(), &error);
        if (!adaptor) KT_LOG_ERROR("Cannot serve %@: %@", name, error);
        return pf::Ref<AFXInterprocessAdaptor>(adaptor);
    };
    // The maker captures its own describe<Server>() copy, which lacks the two makers, and hands it
    // to each new object.
    description.makeService = [description = AFXServiceClass::describe<Server>()](
                                  const pf::Ref<AFXServiceID>& serviceID, const std::shared_ptr<AFXServicesFactory>& factory,
                                  const pf::Ref<AFXNetworkService>&, AFXServiceClass::ServiceCallback callback) {
        factory->makeServiceThroughAdaptor(
            serviceID,
            [serviceID, description](const std::shared_ptr<AFXServicesFactory>& owner,
                                     const pf::Ref<AFXInterprocessAdaptor>& adaptor) {
                auto server = pf::make<Server>();
                // If the adaptor is not a server adaptor, the cast yields null and the assertion
                // in initWithServiceID fails.
                server->initWithServiceID(serviceID, description,
                                          std::dynamic_pointer_cast<AFXRegularInterprocessServerAdaptor>(adaptor), owner);
                return pf::Ref<AFXBaseService>(server);
            },
            std::move(callback));
    };
    return description;
}
