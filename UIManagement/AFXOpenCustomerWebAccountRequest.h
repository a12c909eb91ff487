#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "UIManagement/AFXOpenCustomerWebAccountResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for opening the customer's web account: performed as openCustomerWebAccount(customer,
// openAddPaymentPage, callback) on the AFXUIManagementService and answered with
// AFXOpenCustomerWebAccountResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenCustomerWebAccountRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenCustomerWebAccountRequest)

public:
    static const pf::Class& responseClass() {
        return AFXOpenCustomerWebAccountResponse::staticClass();
    }
    const pf::Ref<AFXCustomer>& customer() const { return customer_; }
    void setCustomer(pf::Ref<AFXCustomer> customer) { customer_ = std::move(customer); }
    bool openAddPaymentPage() const { return openAddPaymentPage_; }
    void setOpenAddPaymentPage(bool openAddPaymentPage) {
        openAddPaymentPage_ = openAddPaymentPage;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomer> customer_;
    bool openAddPaymentPage_ = false;
};
