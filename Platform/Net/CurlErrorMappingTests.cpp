/*
 * Checks that each libcurl result, read together with the socket errno and the OpenSSL
 * verification result, maps to the URL-loading code the framework reacts to. It also checks that
 * the full error built for a truncated transfer carries the URL-loading domain, the numeric code,
 * the message, the resume data, the failing URL and libcurl's own report as underlying error.
 */
#include "Platform/Net/CurlErrorMapping.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

namespace pf {
namespace {

// The codes the framework reacts to (silent resumption, "no Internet" texts, certificate
// alerts) must come out of the libcurl results that mean them.
TEST(CurlErrorMappingTest, ResultsTheFrameworkReactsTo) {
    struct Case {
        CURLcode result;
        int osErrno;
        long verifyResult;
        URLErrorCode expected;
    };
    // Rows that share a result show the secondary inputs choosing the code: CURLE_COULDNT_CONNECT
    // with ECONNREFUSED gives CannotConnectToHost, but with ENETUNREACH or ENETDOWN gives
    // NotConnectedToInternet. The last row checks that a result outside the mapping falls back to
    // Unknown.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, 0, URLErrorCode::TimedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 0, URLErrorCode::CannotFindHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, URLErrorCode::CannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, 0, URLErrorCode::NotConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, 0, URLErrorCode::NotConnectedToInternet},
        {CURLE_PARTIAL_FILE, 0, 0, URLErrorCode::NetworkConnectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, 0, URLErrorCode::NetworkConnectionLost},
        {CURLE_SEND_ERROR, EPIPE, 0, URLErrorCode::NetworkConnectionLost},
        {CURLE_GOT_NOTHING, 0, 0, URLErrorCode::NetworkConnectionLost},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         URLErrorCode::ServerCertificateUntrusted},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_HAS_EXPIRED, URLErrorCode::ServerCertificateHasBadDate},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_NOT_YET_VALID, URLErrorCode::ServerCertificateNotYetValid},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, URLErrorCode::SecureConnectionFailed},
        {CURLE_TOO_MANY_REDIRECTS, 0, 0, URLErrorCode::HTTPTooManyRedirects},
        {CURLE_URL_MALFORMAT, 0, 0, URLErrorCode::BadURL},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, URLErrorCode::UnsupportedURL},
        {CURLE_ABORTED_BY_CALLBACK, 0, 0, URLErrorCode::Cancelled},
        {CURLE_FTP_WEIRD_PASS_REPLY, 0, 0, URLErrorCode::Unknown},  // not one of ours
    };
    for (const Case& c : cases) {
        // Labels a failing expectation with libcurl's message for the result; rows sharing a
        // result are told apart only by their errno or verification value.
        SCOPED_TRACE(curl_easy_strerror(c.result));
        EXPECT_EQ(urlErrorCodeForCurlResult(c.result, c.osErrno, c.verifyResult), c.expected);
    }

    const URL url = *URL::fromString("https://example.invalid/a.zip");
    // A partial file with resume data is the case a client resumes silently, so this one error is
    // checked field by field.
    const Ref<Error> error = urlErrorForCurlResult(CURLE_PARTIAL_FILE, "transfer closed with 10 bytes remaining", 0, 0,
                                                   url, Data::fromString("resume"));
    EXPECT_EQ(error->domain(), kURLErrorDomain);
    // -1005 is the public numeric value clients compare against, so the enum value is pinned here,
    // not only its name.
    EXPECT_EQ(error->code(), -1005);
    EXPECT_EQ(error->localizedDescription(), "The network connection was lost.");
    EXPECT_EQ(resumeDataOfError(error), Data::fromString("resume"));
    EXPECT_EQ(error->userInfo()[URLErrorKey::FailingURL], Value(url));
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->code(), CURLE_PARTIAL_FILE);
    // Only a substring is checked, because the underlying description holds libcurl's detail
    // together with whatever message text surrounds it.
    EXPECT_NE(error->underlyingError()->localizedDescription().find("10 bytes remaining"), std::string::npos);
}

}  // namespace
}  // namespace pf
