#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Errors/AFXURLQueryEncoding.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// The customer API of the store: subpaths appended to a needy customer endpoint, the query
// character set, and the auth-token request both sign-in methods share.
// Thread rule: stateless free functions; callbacks run on the URL session's delegate queue.

inline constexpr std::string_view AFXCustomerAPIGetAuthTokenNeedySubpath = "v3/auth_token";
inline constexpr std::string_view AFXCustomerAPIGetAuthTokenWithAccessTokenNeedySubpath = "v3/auth_by_access_token";
inline constexpr std::string_view AFXCustomerAPILoginWithAuthNeedySubpath = "v3/token";
inline constexpr std::string_view AFXCustomerAPILogoutWithTokenNeedySubpath = "v3/token";
inline constexpr std::string_view AFXCustomerAPICustomerInfoNeedySubpath = "v3/token";
inline constexpr std::string_view AFXCustomerAPIPersonalsNeedySubpath = "v3/personals";
inline constexpr std::string_view AFXCustomerAPIGetAccessTokenNeedySubpath = "v3/cross_auth_token";
inline constexpr std::string_view AFXCustomerAPIGetCustomerIdentityNeedySubpath = "v3/customer";
inline constexpr std::string_view AFXCustomerAPISaveAPNSTokenNeedySubpath = "v3/apns_token";

// The seconds an auth-token request may go without progress.
inline constexpr double AFXCustomerAPIAuthTokenTimeout = 30;

using AFXAuthTokenCallback = std::function<void(const KTValueOrError<std::string>&)>;
using AFXFormFields = std::vector<std::pair<std::string, std::string>>;

// POSTs the fields, each value percent-encoded, joined "name=value&…", to the URL through
// a new URL session of the default configuration (no cache, 30 s time-out). A failed
// exchange gives the customer form of the catalogue's error (request ID
// "v3/auth_token"); a body that is no JSON, or has no string "data.id", the
// server-response parsing error over the reason. Otherwise the token.
void AFXFetchAuthToken(const pf::URL& url, const AFXFormFields& fields, AFXAuthTokenCallback callback);
