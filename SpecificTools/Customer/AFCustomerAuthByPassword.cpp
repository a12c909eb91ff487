/*
 * Builds password sign-ins and sends them as a form POST through AFXFetchAuthToken. The object
 * only carries the account name and password; the token arrives later through the callback.
 */
#include "SpecificTools/Customer/AFCustomerAuthByPassword.h"

KT_DEFINE_REFLECTED_CLASS(AFCustomerAuthByPassword, AFXBaseModelObject,
                          p.property("accountName", &AFCustomerAuthByPassword::accountName_);
                          p.property("password", &AFCustomerAuthByPassword::password_);)

pf::Ref<AFCustomerAuthByPassword> AFCustomerAuthByPassword::make(std::string accountName, std::string password) {
    auto auth = pf::make<AFCustomerAuthByPassword>();
    auth->accountName_ = std::move(accountName);
    auth->password_ = std::move(password);
    return auth;
}

void AFCustomerAuthByPassword::fetchAuthTokenAtAPIEndpoint(const pf::Ref<AFXEndpoint>& endpoint,
                                                           AFXAuthTokenCallback callback) const {
    KT_PARAMETER_ASSERT(endpoint != nullptr);
    // The account name goes out under the form name "email". AFXFetchAuthToken percent-encodes
    // both values, so "&" or "=" in a password cannot split the form.
    AFXFetchAuthToken(endpoint->URLForSubpath(AFXCustomerAPIGetAuthTokenNeedySubpath),
                      {{"email", accountName_}, {"password", password_}}, std::move(callback));
}
