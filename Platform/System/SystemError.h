#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// The domain of failures reported by the kernel; the code is the errno value.
inline constexpr std::string_view kPOSIXErrorDomain = "pf.POSIX";

// An error of kPOSIXErrorDomain whose description reads "<action> “<path>”: <reason>";
// the path is also kept under ErrorKey::FilePath.
Ref<Error> posixError(int code, std::string_view action, std::string_view path = {});

// Stores `error` where the caller asked for it (nothing when `out` is null); returns false
// so that failing paths can `return reportError(error, …);`.
bool reportError(Ref<Error>* out, Ref<Error> error);
inline bool reportPOSIXError(Ref<Error>* out, int code, std::string_view action, std::string_view path = {}) {
    if (out) *out = posixError(code, action, path);
    return false;
}

}  // namespace pf
