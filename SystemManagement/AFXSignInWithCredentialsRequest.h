#pragma once

#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SystemManagement/AFXSignInWithCredentialsResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for signing in with credentials (answered at once): performed as
// signInWithCredentials(credentials) on the AFXSystemManagementService and answered with
// AFXSignInWithCredentialsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSignInWithCredentialsRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXSignInWithCredentialsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXSignInWithCredentialsResponse::staticClass();
    }
    const pf::Ref<AFXCustomerCredentials>& credentials() const { return credentials_; }
    void setCredentials(pf::Ref<AFXCustomerCredentials> credentials) {
        credentials_ = std::move(credentials);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCustomerCredentials> credentials_;
};
