#pragma once

#include <memory>

#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptor.h"
#include "SpecificTools/Services/AFXBaseService.h"
#include "SpecificTools/Services/AFXServiceClass.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

// The base of the typed management clients: turns their calls into requests and sends them
// through the client adaptor the factory shares among all clients of the service's name.
// A client class Client declares interprocessServiceName(), serviceIDClass() and
// requestClasses() and is registered with AFXRegularManagementClient::serviceClass<Client>().
// Thread rule: thread-safe.
class AFXRegularManagementClient : public AFXBaseService {
    PF_DECLARE_CLASS(AFXRegularManagementClient)

public:
    template <class Client>
    static AFXServiceClass serviceClass();

    const pf::Ref<AFXRegularInterprocessClientAdaptor>& interprocessAdaptor() const { return interprocessAdaptor_; }

    // A new request of the class, with the factory's tier name and this client's service ID;
    // null (and a log line) once the factory is gone. The class must be one of the client's.
    template <class Request>
    pf::Ref<Request> makeRequestOfClass();

    // The request's requesting tier name and service ID must be set.
    void performRequest(const pf::Ref<AFXInterprocessRequest>& request, AFXInterprocessRequest::ReportHandler reportHandler,
                        AFXInterprocessRequest::ResponseHandler responseHandler) override;

protected:
    AFXRegularManagementClient() = default;
    void initWithServiceID(pf::Ref<AFXServiceID> serviceID, const AFXServiceClass& serviceClass,
                           const std::shared_ptr<AFXServicesFactory>& servicesFactory,
                           pf::Ref<AFXRegularInterprocessClientAdaptor> interprocessAdaptor);
    virtual const AFXRequestClasses& clientRequestClasses() const = 0;

    // Performs the operation Request declares, with its arguments in the operation's order
    // (see AFXRequestDeclaration).
    template <class Request, class... Arguments>
    void send(Arguments&&... arguments) {
        Request::Declaration::template send<Request>(*this, std::forward<Arguments>(arguments)...);
    }

private:
    bool prepareRequest(AFXInterprocessRequest& request, const pf::Class& requestClass);

    pf::Ref<AFXRegularInterprocessClientAdaptor> interprocessAdaptor_;
};

template <class Client>
AFXServiceClass AFXRegularManagementClient::serviceClass() {
    AFXServiceClass description = AFXServiceClass::describe<Client>();
    const std::string name = description.interprocessServiceName;
    description.makeInterprocessAdaptor = [name](const std::shared_ptr<AFXServicesFactory>& factory) {
        return pf::Ref<AFXInterprocessAdaptor>(AFXRegularInterprocessClientAdaptor::make(
            name, factory->tierName(), Client::requestClasses(), factory, factory->interprocessTimings()));
    };
    description.makeService = [description = AFXServiceClass::describe<Client>()](
                                  const pf::Ref<AFXServiceID>& serviceID, const std::shared_ptr<AFXServicesFactory>& factory,
                                  const pf::Ref<AFXNetworkService>&, AFXServiceClass::ServiceCallback callback) {
        factory->makeServiceThroughAdaptor(
            serviceID,
            [serviceID, description](const std::shared_ptr<AFXServicesFactory>& owner,
                                     const pf::Ref<AFXInterprocessAdaptor>& adaptor) {
                auto client = pf::make<Client>();
                client->initWithServiceID(serviceID, description, owner,
                                          std::dynamic_pointer_cast<AFXRegularInterprocessClientAdaptor>(adaptor));
                return pf::Ref<AFXBaseService>(client);
            },
            std::move(callback));
    };
    return description;
}

template <class Request>
pf::Ref<Request> AFXRegularManagementClient::makeRequestOfClass() {
    auto request = pf::make<Request>();
    return prepareRequest(*request, Request::staticClass()) ? request : nullptr;
}
