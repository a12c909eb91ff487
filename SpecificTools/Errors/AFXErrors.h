#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Foundation/Error.h"

// The framework's error values: one domain, negative codes, user-info keys of its own.
// Errors of other domains (URL loading, POSIX, JSON, …) pass through unchanged.
// Thread rule: stateless free functions; the errors they make are immutable.

inline constexpr std::string_view AFXDefaultErrorDomain = "com.quorix.default-error-domain";

// Codes of AFXDefaultErrorDomain made here.
inline constexpr std::int64_t AFXErrorCodeMissingObject = -401003;
inline constexpr std::int64_t AFXErrorCodeDidFailToInstallVendorAppForUnknownReason = -401109;

// User-info key naming the kind of a missing object.
inline constexpr std::string_view AFXErrorObjectKindKey = "object kind";

// An object the framework needed was not there: code -401003 with the kind under
// "object kind". Logs "Object <kind> is missing" at info level when it is made.
pf::Ref<pf::Error> afx_makeErrorOfMissingObjectOfKind(std::string_view kind);

// The vendor app's installation failed without a reason of its own: code -401109, no user info.
pf::Ref<pf::Error> afx_didFailToInstallVendorAppForUnknownReason();
