/*
 * Holds an account name and an access token, built directly or parsed from the query of an auto
 * sign-in URL. It exchanges the token for an auth token at a customer API endpoint. The two URL
 * readers differ only in the query key that carries the account name, and both fields are
 * reflected properties.
 */
#include "SpecificTools/Customer/AFCustomerAuthByAccessToken.h"

KT_DEFINE_REFLECTED_CLASS(AFCustomerAuthByAccessToken, AFXBaseModelObject,
                          p.property("accountName", &AFCustomerAuthByAccessToken::accountName_);
                          p.property("accessToken", &AFCustomerAuthByAccessToken::accessToken_);)

namespace {

pf::Ref<AFCustomerAuthByAccessToken> authFromURL(const pf::URL& url, std::string_view accountKey) {
    std::string accessToken, accountName;
    // A URL without a query reads as empty, so the loop is skipped and null is returned below.
    std::string_view query = url.query().value_or("");
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        // Moves past the '&'. A trailing '&' leaves an empty query and ends the loop, and "a&&b"
        // produces an empty item whose name matches nothing.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = item.find('=');
        const std::string name = pf::URL::percentDecode(item.substr(0, equals));
        const std::string value =
            equals == std::string_view::npos ? std::string() : pf::URL::percentDecode(item.substr(equals + 1));
        if (name == "access_token") accessToken = value;
        // For repeated keys the last occurrence wins, so "?email=a&email=b" gives "b".
        if (name == accountKey) accountName = value;
    }
    // Both values must be present and non-empty. For example, "?access_token=t&email=a%40b" gives
    // account "a@b" and token "t", while dropping either item gives null.
    if (accessToken.empty() || accountName.empty()) return nullptr;
    return AFCustomerAuthByAccessToken::make(std::move(accountName), std::move(accessToken));
}

}  // namespace

pf::Ref<AFCustomerAuthByAccessToken> AFCustomerAuthByAccessToken::make(std::string accountName, std::string accessToken) {
    auto auth = pf::make<AFCustomerAuthByAccessToken>();
    auth->accountName_ = std::move(accountName);
    auth->accessToken_ = std::move(accessToken);
    return auth;
}

void AFCustomerAuthByAccessToken::fetchAuthTokenAtAPIEndpoint(const pf::Ref<AFXEndpoint>& endpoint,
                                                              AFXAuthTokenCallback callback) const {
    // A null endpoint is a precondition failure.
    KT_PARAMETER_ASSERT(endpoint != nullptr);
    // Percent-encoded like every form value, so a token holding "&", "=" or "+" arrives whole.
    AFXFetchAuthToken(endpoint->URLForSubpath(AFXCustomerAPIGetAuthTokenWithAccessTokenNeedySubpath),
                      {{"access_token", accessToken_}}, std::move(callback));
}

pf::Ref<AFCustomerAuthByAccessToken> AFXGetCustomerFromEventAutoSignInURL(const pf::URL& url) {
    // Event sign-in URLs carry the account under "user_email".
    return authFromURL(url, "user_email");
}

pf::Ref<AFCustomerAuthByAccessToken> AFXGetCustomerFromInstallerAutoSignInURL(const pf::URL& url) {
    // Installer sign-in URLs carry the account under "email".
    return authFromURL(url, "email");
}
