#pragma once

#include "SpecificTools/Network/AFXWebService.h"

// A request on behalf of a customer: the environment of the customer's environment ID and
// the customer are fetched at the same time; once both have answered, on the global
// utility queue, an environment failure wins over a customer failure, and otherwise the
// block gets the network service, the environment and the customer.
// Thread rule: see AFXWebService.
class AFXCustomerRelatedWebService : public AFXWebService {
public:
    using Block = std::function<void(const pf::Ref<AFXNetworkService>&, const pf::Ref<AFXEnvironment>&,
                                     const pf::Ref<AFXCustomer>&)>;

    AFXCustomerRelatedWebService(pf::Ref<AFXCustomerID> customerID, std::weak_ptr<AFXNetworkService> networkService);

    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    void perform(Block block, FailureBlock onError) const;

private:
    pf::Ref<AFXCustomerID> customerID_;
};
