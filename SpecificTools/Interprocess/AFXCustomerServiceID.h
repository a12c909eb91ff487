#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Interprocess/AFXServiceID.h"

// A service that exists once per customer (recommendations).
// Thread rule: immutable once made; shared freely between threads.
class AFXCustomerServiceID : public AFXServiceID {
    KT_DECLARE_REFLECTED_CLASS(AFXCustomerServiceID)

public:
    static pf::Ref<AFXCustomerServiceID> make(std::string serviceName, pf::Ref<AFXCustomerID> customerID);
    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    // "Customer(<customer ID>) Service ID"
    std::string description() const override;

private:
    pf::Ref<AFXCustomerID> customerID_;
};
