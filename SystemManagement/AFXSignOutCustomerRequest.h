#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SystemManagement/AFXSignOutCustomerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for signing a customer out: performed as signOutCustomerWithID(customerID,
// showTerminationDialog, callback) on the AFXSystemManagementService and answered with
// AFXSignOutCustomerResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSignOutCustomerRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXSignOutCustomerRequest)

public:
    static const pf::Class& responseClass() { return AFXSignOutCustomerResponse::staticClass(); }
    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    void setCustomerID(pf::Ref<AFXCustomerID> customerID) { customerID_ = std::move(customerID); }
    bool showTerminationDialog() const { return showTerminationDialog_; }
    void setShowTerminationDialog(bool showTerminationDialog) {
        showTerminationDialog_ = showTerminationDialog;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomerID> customerID_;
    bool showTerminationDialog_ = false;
};
