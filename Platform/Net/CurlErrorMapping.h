#pragma once

#include <string_view>

#include "Platform/Net/URLError.h"

namespace pf {

// The domain of the underlying errors that say what libcurl reported (code: its result
// code, description: its message and detail).
inline constexpr std::string_view kCurlErrorDomain = "pf.curl";

// The URL-loading code for a libcurl result. `osErrno` (the system error of the last
// connection attempt) separates "no network" from "nothing listening"; `verifyResult`
// (the certificate verification result) separates expired and not-yet-valid server
// certificates from untrusted ones.
URLErrorCode urlErrorCodeForCurlResult(int curlCode, int osErrno = 0, long verifyResult = 0);

// The URL-loading error for a failed transfer, with libcurl's report as underlying error.
Ref<Error> urlErrorForCurlResult(int curlCode, std::string_view detail, int osErrno, long verifyResult,
                                 const URL& url, const Data& resumeData = {});

}  // namespace pf
