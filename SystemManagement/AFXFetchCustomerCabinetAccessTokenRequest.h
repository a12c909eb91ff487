#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for an access token to the customer's web cabinet: performed as
// fetchCustomerCabinetAccessToken(customer, timeoutInterval, callback) on the
// AFXSystemManagementService and answered with AFXFetchCustomerCabinetAccessTokenResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerCabinetAccessTokenRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchCustomerCabinetAccessTokenResponse::staticClass();
    }
    const pf::Ref<AFXCustomer>& customer() const { return customer_; }
    void setCustomer(pf::Ref<AFXCustomer> customer) { customer_ = std::move(customer); }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double timeoutInterval) { timeoutInterval_ = timeoutInterval; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomer> customer_;
    double timeoutInterval_ = 0;
};
