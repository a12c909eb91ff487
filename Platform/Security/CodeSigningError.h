#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// Failures of making signatures, identities and authorities (verification failures are
// statuses of kOSStatusErrorDomain instead, see CodeSignatureStatus.h).
inline constexpr std::string_view kCodeSigningErrorDomain = "pf.CodeSigning";
enum CodeSigningErrorCode : int {
    CodeSigningInvalidIdentity = 1,      // the key and certificates can't sign code
    CodeSigningInvalidBundle = 2,        // no bundle, or no identifier for it
    CodeSigningInvalidEntitlements = 3,  // not a property-list dictionary
    CodeSigningCryptoFailed = 4,         // the crypto library refused
};

Ref<Error> codeSigningError(CodeSigningErrorCode code, std::string description);

}  // namespace pf
