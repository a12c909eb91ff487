#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Interprocess/AFXInterprocessAdaptor.h"
#include "SpecificTools/Interprocess/AFXServiceID.h"
#include "SpecificTools/Services/AFXBaseService.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

class AFXNetworkService;
class AFXServicesFactory;

// What a services factory needs to know of a class of services: its name, the kind of
// service ID it serves, how its interprocess adaptor and its objects are made, and which
// services it wants made ("poked") when the factory starts or the environment or customer
// changes. AFXServiceClass::of<Service>() reads it from the class's static members:
//   interprocessServiceName(), serviceIDClass(),
//   makeInterprocessAdaptorForServicesFactory(factory), makeServiceWithID(id, factory, network, callback)
// and, when the class has them, makeGlobalServiceIDToPoke(),
// makeServiceIDToPokeWithNewEnvironment(environment), makeServiceIDToPokeWithNewCustomer(customer).
// Thread rule: a value; its functions are safe from any thread.
struct AFXServiceClass {
    using ServiceResult = KTValueOrError<pf::Ref<AFXBaseService>>;
    using ServiceCallback = std::function<void(const ServiceResult& result)>;

    const pf::Class* serviceClass = nullptr;
    std::string interprocessServiceName;
    const pf::Class* serviceIDClass = nullptr;
    std::function<pf::Ref<AFXInterprocessAdaptor>(const std::shared_ptr<AFXServicesFactory>&)> makeInterprocessAdaptor;
    std::function<void(const pf::Ref<AFXServiceID>&, const std::shared_ptr<AFXServicesFactory>&,
                       const pf::Ref<AFXNetworkService>&, ServiceCallback)>
        makeService;
    std::function<pf::Ref<AFXServiceID>()> makeGlobalServiceIDToPoke;
    std::function<pf::Ref<AFXServiceID>(const pf::Ref<AFXEnvironment>&)> makeServiceIDToPokeWithNewEnvironment;
    std::function<pf::Ref<AFXServiceID>(const pf::Ref<AFXCustomer>&)> makeServiceIDToPokeWithNewCustomer;

    // A class that makes its objects and adaptor itself (see the class comment).
    template <class Service>
    static AFXServiceClass of() {
        AFXServiceClass description = describe<Service>();
        description.makeInterprocessAdaptor = &Service::makeInterprocessAdaptorForServicesFactory;
        description.makeService = &Service::makeServiceWithID;
        return description;
    }

    // Everything but the two makers (management clients and servers add theirs).
    template <class Service>
    static AFXServiceClass describe() {
        static_assert(std::is_base_of_v<AFXBaseService, Service>,
                      "All classes registered in factory should be subclasses of AFXBaseService");
        AFXServiceClass description;
        description.serviceClass = &Service::staticClass();
        description.interprocessServiceName = std::string(Service::interprocessServiceName());
        description.serviceIDClass = &Service::serviceIDClass();
        if constexpr (requires { Service::makeGlobalServiceIDToPoke(); })
            description.makeGlobalServiceIDToPoke = &Service::makeGlobalServiceIDToPoke;
        if constexpr (requires(const pf::Ref<AFXEnvironment>& e) { Service::makeServiceIDToPokeWithNewEnvironment(e); })
            description.makeServiceIDToPokeWithNewEnvironment = &Service::makeServiceIDToPokeWithNewEnvironment;
        if constexpr (requires(const pf::Ref<AFXCustomer>& c) { Service::makeServiceIDToPokeWithNewCustomer(c); })
            description.makeServiceIDToPokeWithNewCustomer = &Service::makeServiceIDToPokeWithNewCustomer;
        return description;
    }
};
