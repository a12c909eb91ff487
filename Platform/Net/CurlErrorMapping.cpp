/*
 * Translates libcurl results into URL-loading error codes and errors. urlErrorCodeForCurlResult
 * first settles two cases that need more than the curl code: connect failures caused by a missing
 * network, and certificate verification failures refined by OpenSSL's verify result. It then looks
 * the code up in a fixed table, falling back to Unknown. urlErrorForCurlResult puts curl's text
 * and any detail into an underlying error in the curl domain, then builds the URL error around it
 * together with the URL and resume data.
 */
#include "Platform/Net/CurlErrorMapping.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <string>

namespace pf {

namespace {

// libcurl's results as URL-loading codes. Results not listed are Unknown.
struct CurlMapping {
    CURLcode curl;
    URLErrorCode code;
};
// Searched linearly and the first match wins, so a repeated curl code would never reach its later
// entries. Several curl codes share one URL code, for example all the send and receive failures
// map to NetworkConnectionLost.
constexpr CurlMapping kCurlMappings[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, URLErrorCode::UnsupportedURL},
    {CURLE_URL_MALFORMAT, URLErrorCode::BadURL},
    {CURLE_COULDNT_RESOLVE_PROXY, URLErrorCode::CannotFindHost},
    {CURLE_COULDNT_RESOLVE_HOST, URLErrorCode::CannotFindHost},
    {CURLE_COULDNT_CONNECT, URLErrorCode::CannotConnectToHost},
    {CURLE_WEIRD_SERVER_REPLY, URLErrorCode::BadServerResponse},
    {CURLE_HTTP2, URLErrorCode::NetworkConnectionLost},
    {CURLE_PARTIAL_FILE, URLErrorCode::NetworkConnectionLost},
    {CURLE_HTTP_RETURNED_ERROR, URLErrorCode::BadServerResponse},
    {CURLE_WRITE_ERROR, URLErrorCode::CannotWriteToFile},
    {CURLE_UPLOAD_FAILED, URLErrorCode::NetworkConnectionLost},
    {CURLE_READ_ERROR, URLErrorCode::RequestBodyStreamExhausted},
    {CURLE_OUT_OF_MEMORY, URLErrorCode::Unknown},
    {CURLE_OPERATION_TIMEDOUT, URLErrorCode::TimedOut},
    {CURLE_RANGE_ERROR, URLErrorCode::BadServerResponse},
    {CURLE_SSL_CONNECT_ERROR, URLErrorCode::SecureConnectionFailed},
    {CURLE_BAD_DOWNLOAD_RESUME, URLErrorCode::BadServerResponse},
    {CURLE_ABORTED_BY_CALLBACK, URLErrorCode::Cancelled},
    {CURLE_TOO_MANY_REDIRECTS, URLErrorCode::HTTPTooManyRedirects},
    {CURLE_GOT_NOTHING, URLErrorCode::NetworkConnectionLost},
    {CURLE_SSL_ENGINE_NOTFOUND, URLErrorCode::SecureConnectionFailed},
    {CURLE_SSL_ENGINE_SETFAILED, URLErrorCode::SecureConnectionFailed},
    {CURLE_SEND_ERROR, URLErrorCode::NetworkConnectionLost},
    {CURLE_RECV_ERROR, URLErrorCode::NetworkConnectionLost},
    {CURLE_SSL_CERTPROBLEM, URLErrorCode::ClientCertificateRejected},
    {CURLE_SSL_CIPHER, URLErrorCode::SecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, URLErrorCode::ServerCertificateUntrusted},
    {CURLE_BAD_CONTENT_ENCODING, URLErrorCode::CannotDecodeContentData},
    {CURLE_FILESIZE_EXCEEDED, URLErrorCode::DataLengthExceedsMaximum},
    {CURLE_USE_SSL_FAILED, URLErrorCode::SecureConnectionFailed},
    {CURLE_SEND_FAIL_REWIND, URLErrorCode::RequestBodyStreamExhausted},
    {CURLE_SSL_ENGINE_INITFAILED, URLErrorCode::SecureConnectionFailed},
    {CURLE_LOGIN_DENIED, URLErrorCode::UserAuthenticationRequired},
    {CURLE_SSL_CACERT_BADFILE, URLErrorCode::SecureConnectionFailed},
    {CURLE_SSL_SHUTDOWN_FAILED, URLErrorCode::NetworkConnectionLost},
    {CURLE_AGAIN, URLErrorCode::NetworkConnectionLost},
    {CURLE_SSL_CRL_BADFILE, URLErrorCode::SecureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, URLErrorCode::ServerCertificateUntrusted},
    {CURLE_HTTP2_STREAM, URLErrorCode::NetworkConnectionLost},
    {CURLE_HTTP3, URLErrorCode::NetworkConnectionLost},
    {CURLE_QUIC_CONNECT_ERROR, URLErrorCode::CannotConnectToHost},
    {CURLE_PROXY, URLErrorCode::CannotConnectToHost},
    {CURLE_SSL_CLIENTCERT, URLErrorCode::ClientCertificateRequired},
};

}  // namespace

// osErrno is consulted only for CURLE_COULDNT_CONNECT. With ENETUNREACH that gives
// NotConnectedToInternet; with ECONNREFUSED it falls through to the table and gives
// CannotConnectToHost.
URLErrorCode urlErrorCodeForCurlResult(int curlCode, int osErrno, long verifyResult) {
    if (curlCode == CURLE_COULDNT_CONNECT && (osErrno == ENETUNREACH || osErrno == ENETDOWN)) {
        return URLErrorCode::NotConnectedToInternet;
    }
    // verifyResult matters only here. Expired and not-yet-valid certificates get their own codes;
    // every other value, including 0, gives ServerCertificateUntrusted.
    if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        switch (verifyResult) {
            case X509_V_ERR_CERT_HAS_EXPIRED: return URLErrorCode::ServerCertificateHasBadDate;
            case X509_V_ERR_CERT_NOT_YET_VALID: return URLErrorCode::ServerCertificateNotYetValid;
            default: return URLErrorCode::ServerCertificateUntrusted;
        }
    }
    for (const CurlMapping& mapping : kCurlMappings) {
        if (static_cast<int>(mapping.curl) == curlCode) return mapping.code;
    }
    return URLErrorCode::Unknown;
}

Ref<Error> urlErrorForCurlResult(int curlCode, std::string_view detail, int osErrno, long verifyResult,
                                 const URL& url, const Data& resumeData) {
    // The description is curl's text for the code, followed by ": " and the detail when one is
    // given; an empty detail adds nothing.
    std::string description = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    if (!detail.empty()) description += ": " + std::string(detail);
    auto underlying = Error::make(std::string(kCurlErrorDomain), curlCode, std::move(description));
    // The URL code comes from the same three inputs, so this error and urlErrorCodeForCurlResult
    // always agree.
    return urlError(urlErrorCodeForCurlResult(curlCode, osErrno, verifyResult), url, std::move(underlying), resumeData);
}

}  // namespace pf
