#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SystemManagement/AFXFetchCustomerIdentityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for a customer's identity (name, picture): performed as
// fetchCustomerIdentityWithID(customerID, callback) on the AFXSystemManagementService and answered
// with AFXFetchCustomerIdentityResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerIdentityRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerIdentityRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchCustomerIdentityResponse::staticClass();
    }
    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    void setCustomerID(pf::Ref<AFXCustomerID> customerID) { customerID_ = std::move(customerID); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomerID> customerID_;
};
