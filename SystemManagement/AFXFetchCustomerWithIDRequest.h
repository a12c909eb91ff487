#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SystemManagement/AFXFetchCustomerWithIDResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the customer of an ID: performed as fetchCustomerWithID(customerID, isUpdated, callback)
// on the AFXSystemManagementService and answered with AFXFetchCustomerWithIDResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerWithIDRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerWithIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchCustomerWithIDResponse::staticClass();
    }
    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    void setCustomerID(pf::Ref<AFXCustomerID> customerID) { customerID_ = std::move(customerID); }
    bool isUpdated() const { return isUpdated_; }
    void setIsUpdated(bool isUpdated) { isUpdated_ = isUpdated; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomerID> customerID_;
    bool isUpdated_ = false;
};
