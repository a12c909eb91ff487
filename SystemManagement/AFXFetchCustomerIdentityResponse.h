#pragma once

#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerIdentityRequest: "identity".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerIdentityResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerIdentityResponse)

public:
    const pf::Ref<AFXCustomerIdentity>& identity() const { return identity_; }
    void setIdentity(pf::Ref<AFXCustomerIdentity> identity) { identity_ = std::move(identity); }

private:
    pf::Ref<AFXCustomerIdentity> identity_;
};
