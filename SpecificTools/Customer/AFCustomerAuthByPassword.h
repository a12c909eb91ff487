#pragma once

#include <string>

#include "SpecificTools/Customer/AFXCustomerAuth.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// Signing in with the account's e-mail and password ("v3/auth_token").
// Thread rule: immutable; shared freely between threads.
class AFCustomerAuthByPassword : public AFXBaseModelObject, public AFXCustomerAuth {
    KT_DECLARE_REFLECTED_CLASS(AFCustomerAuthByPassword)

public:
    static pf::Ref<AFCustomerAuthByPassword> make(std::string accountName, std::string password);

    const std::string& accountName() const override { return accountName_; }
    const std::string& password() const { return password_; }
    void fetchAuthTokenAtAPIEndpoint(const pf::Ref<AFXEndpoint>& endpoint, AFXAuthTokenCallback callback) const override;

private:
    AFCustomerAuthByPassword() = default;
    std::string accountName_;
    std::string password_;
};
