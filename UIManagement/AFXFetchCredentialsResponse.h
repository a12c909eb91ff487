#pragma once

#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXFetchCredentialsRequest: "credentials".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCredentialsResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCredentialsResponse)

public:
    const pf::Ref<AFXCustomerCredentials>& credentials() const { return credentials_; }
    void setCredentials(pf::Ref<AFXCustomerCredentials> credentials) {
        credentials_ = std::move(credentials);
    }

private:
    pf::Ref<AFXCustomerCredentials> credentials_;
};
