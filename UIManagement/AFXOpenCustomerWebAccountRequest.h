#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXOpenCustomerWebAccountResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for opening the customer's web account.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenCustomerWebAccountRequest
    : public AFXDeclaredRequest<AFXOpenCustomerWebAccountRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenCustomerWebAccountRequest)

public:
    pf::Ref<AFXCustomer> customer;
    bool openAddPaymentPage = false;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::openCustomerWebAccount, AFXOpenCustomerWebAccountResponse,
        AFXField<"customer", &AFXOpenCustomerWebAccountRequest::customer>,
        AFXField<"openAddPaymentPage", &AFXOpenCustomerWebAccountRequest::openAddPaymentPage>>;
};
