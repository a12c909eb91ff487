/*
 * Wraps a code and description as an error in the code-signing domain.
 */
#include "Platform/Security/CodeSigningError.h"

#include <string>

namespace pf {

Ref<Error> codeSigningError(CodeSigningErrorCode code, std::string description) {
    return Error::make(std::string(kCodeSigningErrorDomain), code, std::move(description));
}

}  // namespace pf
