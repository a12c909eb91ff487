/*
 * Builds and inspects URL-loading errors. urlErrorDescription maps each code to a fixed sentence.
 * urlError puts that sentence, the failing URL as object and text, an underlying error and any
 * resume data into the user info of an error in kURLErrorDomain, whose code is the enum's numeric
 * value. isURLError and resumeDataOfError read such errors back, and both accept a null error.
 */
#include "Platform/Net/URLError.h"

namespace pf {

std::string_view urlErrorDescription(URLErrorCode code) {
    switch (code) {
        case URLErrorCode::Unknown: return "An unknown error occurred.";
        case URLErrorCode::Cancelled: return "cancelled";
        case URLErrorCode::BadURL: return "The URL is not valid.";
        case URLErrorCode::TimedOut: return "The request timed out.";
        case URLErrorCode::UnsupportedURL: return "unsupported URL";
        case URLErrorCode::CannotFindHost: return "A server with the specified hostname could not be found.";
        case URLErrorCode::CannotConnectToHost: return "Could not connect to the server.";
        case URLErrorCode::NetworkConnectionLost: return "The network connection was lost.";
        case URLErrorCode::DNSLookupFailed: return "The host name lookup failed.";
        case URLErrorCode::HTTPTooManyRedirects: return "too many HTTP redirects";
        case URLErrorCode::ResourceUnavailable: return "The requested resource is unavailable.";
        case URLErrorCode::NotConnectedToInternet: return "The Internet connection appears to be offline.";
        case URLErrorCode::BadServerResponse: return "The server sent a response that could not be understood.";
        case URLErrorCode::UserAuthenticationRequired: return "The server requires authentication.";
        case URLErrorCode::ZeroByteResource: return "The resource is empty.";
        case URLErrorCode::CannotDecodeContentData: return "The content could not be decoded.";
        case URLErrorCode::CannotParseResponse: return "The response could not be parsed.";
        case URLErrorCode::RequestBodyStreamExhausted: return "The request body could not be sent again.";
        case URLErrorCode::DataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
        case URLErrorCode::SecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLErrorCode::ServerCertificateHasBadDate: return "The certificate for this server has expired.";
        case URLErrorCode::ServerCertificateUntrusted: return "The certificate for this server is invalid.";
        case URLErrorCode::ServerCertificateHasUnknownRoot: return "The certificate for this server was signed by an unknown certifying authority.";
        case URLErrorCode::ServerCertificateNotYetValid: return "The certificate for this server is not yet valid.";
        case URLErrorCode::ClientCertificateRejected: return "The server did not accept the certificate.";
        case URLErrorCode::ClientCertificateRequired: return "The server requires a client certificate.";
        case URLErrorCode::CannotCreateFile: return "The download file could not be created.";
        case URLErrorCode::CannotOpenFile: return "The download file could not be opened.";
        case URLErrorCode::CannotWriteToFile: return "The download file could not be written.";
        case URLErrorCode::CannotResumeDownload: return "The download could not be resumed: its resume data is damaged.";
    }
    // Reached only for a value outside the enumerators, such as static_cast<URLErrorCode>(-42),
    // since every named code returns inside the switch.
    return "An unknown error occurred.";
}

Ref<Error> urlError(URLErrorCode code, const URL& failingURL, Ref<Error> underlying, const Data& resumeData) {
    // The description is always set, so each error made here carries a sentence even with no URL,
    // underlying error or resume data.
    Dictionary userInfo{{Value(ErrorKey::LocalizedDescription), Value(urlErrorDescription(code))}};
    // A URL that is not valid adds neither key, so FailingURL and FailingURLString are present
    // together or not at all.
    if (failingURL.isValid()) {
        userInfo.set(Value(URLErrorKey::FailingURL), Value(failingURL));
        userInfo.set(Value(URLErrorKey::FailingURLString), Value(failingURL.absoluteString()));
    }
    // The underlying error was taken by value, so it is moved into the dictionary rather than
    // copied again.
    if (underlying) userInfo.set(Value(ErrorKey::UnderlyingError), Value(std::move(underlying)));
    // Empty resume data is left out, so resumeDataOfError returns empty data for such an error
    // either way.
    if (!resumeData.empty()) userInfo.set(Value(URLErrorKey::ResumeData), Value(resumeData));
    // The stored code is the enum's value: for example, TimedOut becomes -1001, the number
    // isURLError later compares against.
    return Error::make(std::string(kURLErrorDomain), static_cast<std::int64_t>(code), std::move(userInfo));
}

bool isURLError(const Ref<Error>& error, URLErrorCode code) {
    // A null error never matches; the domain and the numeric code must both agree.
    return error && error->is(kURLErrorDomain, static_cast<std::int64_t>(code));
}

Data resumeDataOfError(const Ref<Error>& error) {
    if (!error) return {};
    const Value& value = error->userInfo()[URLErrorKey::ResumeData];
    // When the entry holds no data (value.data() is null), empty Data is returned instead.
    return value.data() ? *value.data() : Data();
}

}  // namespace pf
