#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

namespace pf {

// Failures of URL loading. The codes are the customary negative ones, so that code written
// against them (-999 cancelled, -1001 timed out, -1009 not connected, …) reads the same.
inline constexpr std::string_view kURLErrorDomain = "pf.URLError";

// User-info keys of URL-loading errors.
namespace URLErrorKey {
// Data: resume data of a download that broke after bytes arrived (see ResumeData).
inline constexpr std::string_view ResumeData = "ResumeData";
// URL and its text: the URL whose loading failed.
inline constexpr std::string_view FailingURL = "FailingURL";
inline constexpr std::string_view FailingURLString = "FailingURLString";
}  // namespace URLErrorKey

enum class URLErrorCode : std::int64_t {
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    DNSLookupFailed = -1006,
    HTTPTooManyRedirects = -1007,
    ResourceUnavailable = -1008,
    NotConnectedToInternet = -1009,
    BadServerResponse = -1011,
    UserAuthenticationRequired = -1013,
    ZeroByteResource = -1014,
    CannotDecodeContentData = -1016,
    CannotParseResponse = -1017,
    RequestBodyStreamExhausted = -1021,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateHasBadDate = -1201,
    ServerCertificateUntrusted = -1202,
    ServerCertificateHasUnknownRoot = -1203,
    ServerCertificateNotYetValid = -1204,
    ClientCertificateRejected = -1205,
    ClientCertificateRequired = -1206,
    CannotCreateFile = -3000,
    CannotOpenFile = -3001,
    CannotWriteToFile = -3003,
    CannotResumeDownload = -3009,  // resume data that cannot be read
};

// The English sentence for a code ("The request timed out.").
std::string_view urlErrorDescription(URLErrorCode code);

// An error of kURLErrorDomain with its description, the failing URL (when valid), an
// underlying error and resume data (when not empty).
Ref<Error> urlError(URLErrorCode code, const URL& failingURL = {}, Ref<Error> underlying = nullptr,
                    const Data& resumeData = {});
bool isURLError(const Ref<Error>& error, URLErrorCode code);
// The resume data an error carries, or empty data.
Data resumeDataOfError(const Ref<Error>& error);

}  // namespace pf
