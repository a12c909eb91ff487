/*
 * Turns the outcome of an HTTP request into a catalogue error or null.
 * afx_interpretNetworkResponse tries three sources in order: a forced error from user defaults,
 * then the transport error, then the response status, and the first that yields an error wins.
 * afx_customerError works on any error on its own, rewriting HTTP-coded catalogue errors into
 * their customer codes and leaving every other error untouched.
 */
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Net/URLError.h"
#include "Platform/System/SystemError.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

// Maps each HTTP code to its customer code. Codes without an entry, such as -401410 and the server
// codes, stay as they are, and 404's code becomes the invalid-token code.
constexpr std::pair<std::int64_t, std::int64_t> kCustomerCodes[] = {
    {AFXErrorCodeHTTPConflict, AFXErrorCodeCustomerConflict},
    {AFXErrorCodeHTTPNotFound, AFXErrorCodeCustomerInvalidToken},
    {AFXErrorCodeHTTPForbidden, AFXErrorCodeCustomerForbidden},
    {AFXErrorCodeHTTPPaymentRequired, AFXErrorCodeCustomerPaymentRequired},
    {AFXErrorCodeHTTPBadRequest, AFXErrorCodeCustomerBadRequest},
    {AFXErrorCodeHTTPFailedDependency, AFXErrorCodeCustomerFailedDependency},
};

pf::Ref<pf::Error> serverErrorWithCode(std::int64_t code) {
    return pf::Error::make(std::string(AFXDefaultErrorDomain), code,
                           pf::Dictionary{{KTErrorAccessibilityIdentifierKey, AFXErrorAccessibilityIdentifierServerError}});
}

// The key is "fake_" followed by the request ID, and the integer stored there becomes the error's
// code; a stored 0 means no override.
pf::Ref<pf::Error> forcedError(std::string_view requestID) {
    const std::int64_t code = afx_standardUserDefaults()->integerForKey(pf::format("fake_%@", requestID));
    if (code == 0) return nullptr;
    return pf::Error::make(std::string(AFXDefaultErrorDomain), code, pf::Dictionary{{AFXErrorFakeKey, true}});
}

pf::Ref<pf::Error> translatedNetworkError(const pf::Ref<pf::Error>& networkError) {
    // Cancellation passes through as it is, so a cancelled request never turns into the
    // bad-network alert.
    if (afx_isCancelled(networkError)) return networkError;
    if (networkError->is(pf::kPOSIXErrorDomain, ECONNABORTED))
        return afx_makeSoftwareBlocksNetworkErrorWithUnderlyingError(networkError);
    if (pf::isURLError(networkError, pf::URLErrorCode::NetworkConnectionLost) ||
        pf::isURLError(networkError, pf::URLErrorCode::NotConnectedToInternet))
        return afx_makeNetworkErrorWithUnderlyingError(networkError);
    return afx_makeUnknownNetworkErrorWithUnderlyingError(networkError);
}

// The error an HTTP status stands for; null for success.
pf::Ref<pf::Error> errorOfStatus(const pf::Ref<pf::HTTPURLResponse>& response) {
    // A null response reads as status 0, which falls to the second switch's default, where it is
    // logged and becomes -401540.
    const int status = response ? response->statusCode() : 0;
    switch (status / 100) {
        case 2: return nullptr;
        // Any 5xx, for example 503, becomes -401500 named after the response URL, with no
        // underlying error.
        case 5: return afx_makeServerErrorOnOperation(response->url().absoluteString(), nullptr);
        default: break;
    }
    switch (status) {
        case 400:
        case 401: return serverErrorWithCode(AFXErrorCodeHTTPBadRequest);
        case 402: return serverErrorWithCode(AFXErrorCodeHTTPPaymentRequired);
        case 403: return serverErrorWithCode(AFXErrorCodeHTTPForbidden);
        case 404: return serverErrorWithCode(AFXErrorCodeHTTPNotFound);
        case 409: return serverErrorWithCode(AFXErrorCodeHTTPConflict);
        // 410 is answered with the outdated-client error (-401015), not with an HTTP code.
        case 410: return afx_oldDesktopClient();
        case 424: return serverErrorWithCode(AFXErrorCodeHTTPFailedDependency);
        // Any other status, for example 302 or 418, is logged and reported as a parsing error.
        default:
            KT_LOG_ERROR("Unknown error code with response %@", response);
            return serverErrorWithCode(AFXErrorCodeServerResponseParsing);
    }
}

}  // namespace

pf::Ref<pf::Error> afx_interpretNetworkResponse(const pf::Ref<pf::HTTPURLResponse>& response, std::string_view requestID,
                                                const pf::Ref<pf::Error>& networkError) {
    // The override comes first, so it applies even to a successful response or a transport
    // failure.
    if (pf::Ref<pf::Error> forced = forcedError(requestID)) return forced;
    // A transport error decides the result alone, and the response status is not looked at.
    if (networkError) return translatedNetworkError(networkError);
    pf::Ref<pf::Error> error = errorOfStatus(response);
    if (error) {
        KT_LOG_ERROR("Did fail network request to URL %@ with error %@",
                     response ? pf::Value(response->url()) : pf::Value(), error);
    }
    return error;
}

pf::Ref<pf::Error> afx_customerError(const pf::Ref<pf::Error>& error) {
    if (!error || error->domain() != AFXDefaultErrorDomain) return error;
    for (const auto& [httpCode, customerCode] : kCustomerCodes) {
        // The domain and user info are kept and only the code changes; for example, -401404
        // becomes -401082, which afx_isInvalidToken recognises.
        if (error->code() == httpCode) return pf::Error::make(error->domain(), customerCode, error->userInfo());
    }
    return error;
}
