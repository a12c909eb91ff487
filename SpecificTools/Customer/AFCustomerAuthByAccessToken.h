#pragma once

#include <string>

#include "SpecificTools/Customer/AFXCustomerAuth.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// Signing in with an access token handed over by another program or the web site
// ("v3/auth_by_access_token").
// Thread rule: immutable; shared freely between threads.
class AFCustomerAuthByAccessToken : public AFXBaseModelObject, public AFXCustomerAuth {
    KT_DECLARE_REFLECTED_CLASS(AFCustomerAuthByAccessToken)

public:
    static pf::Ref<AFCustomerAuthByAccessToken> make(std::string accountName, std::string accessToken);

    const std::string& accountName() const override { return accountName_; }
    const std::string& accessToken() const { return accessToken_; }
    void fetchAuthTokenAtAPIEndpoint(const pf::Ref<AFXEndpoint>& endpoint, AFXAuthTokenCallback callback) const override;

private:
    AFCustomerAuthByAccessToken() = default;
    std::string accountName_;
    std::string accessToken_;
};

// The access-token sign-in an auto-sign-in URL carries: "access_token" and the account
// name ("email" in the installer's form, "user_email" in the event form), the last of each
// name winning; none unless both are non-empty. Nothing but the query is looked at.
pf::Ref<AFCustomerAuthByAccessToken> AFXGetCustomerFromEventAutoSignInURL(const pf::URL& url);
pf::Ref<AFCustomerAuthByAccessToken> AFXGetCustomerFromInstallerAutoSignInURL(const pf::URL& url);
