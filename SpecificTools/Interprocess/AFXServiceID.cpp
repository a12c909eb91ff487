/*
 * Defines the reflected service ID kinds and their factories. Each make builds the object with
 * pf::make and fills its protected fields directly, because the constructors are protected and
 * there are no setters. The property lists given here are what the base model object's equality,
 * hash and coding walk, so an environment or customer ID takes part in comparisons. The two kinds
 * that carry an extra ID override description to show it.
 */
#include "SpecificTools/Interprocess/AFXServiceID.h"

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"

// The base kind reflects only serviceName; the kinds below add their own ID property on top of it.
KT_DEFINE_REFLECTED_CLASS(AFXServiceID, AFXBaseModelObject, p.property("serviceName", &AFXServiceID::serviceName_);)

pf::Ref<AFXServiceID> AFXServiceID::make(std::string serviceName) {
    auto serviceID = pf::make<AFXServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    return serviceID;
}

// The global kind reflects no property of its own, so it differs from a plain AFXServiceID of the
// same name only by its class.
KT_DEFINE_REFLECTED_CLASS(AFXGlobalServiceID, AFXServiceID)

pf::Ref<AFXGlobalServiceID> AFXGlobalServiceID::make(std::string serviceName) {
    auto serviceID = pf::make<AFXGlobalServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    return serviceID;
}

KT_DEFINE_REFLECTED_CLASS(AFXEnvironmentServiceID, AFXServiceID,
                          p.property("environmentID", &AFXEnvironmentServiceID::environmentID_);)

pf::Ref<AFXEnvironmentServiceID> AFXEnvironmentServiceID::make(std::string serviceName,
                                                               pf::Ref<AFXEnvironmentID> environmentID) {
    auto serviceID = pf::make<AFXEnvironmentServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    serviceID->environmentID_ = std::move(environmentID);
    return serviceID;
}

std::string AFXEnvironmentServiceID::description() const {
    // The description names only the environment ID, not the service name.
    return pf::format("Environment(%@) Service ID", pf::Value(environmentID_));
}

KT_DEFINE_REFLECTED_CLASS(AFXCustomerServiceID, AFXServiceID, p.property("customerID", &AFXCustomerServiceID::customerID_);)

pf::Ref<AFXCustomerServiceID> AFXCustomerServiceID::make(std::string serviceName, pf::Ref<AFXCustomerID> customerID) {
    auto serviceID = pf::make<AFXCustomerServiceID>();
    serviceID->serviceName_ = std::move(serviceName);
    serviceID->customerID_ = std::move(customerID);
    return serviceID;
}

std::string AFXCustomerServiceID::description() const {
    return pf::format("Customer(%@) Service ID", pf::Value(customerID_));
}
