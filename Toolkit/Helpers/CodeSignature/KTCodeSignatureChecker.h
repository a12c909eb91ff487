#pragma once

#include <optional>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

// Checks the static code signature of a bundle against a textual requirement (see
// pf::Requirement for the language and pf::StaticCode for what a valid signature is).
//
// The check makes a static code object for the URL, compiles the requirement when the
// text is not empty, and checks validity (all architectures) against it. The first
// non-zero status ends the check. The error then is domain pf::kOSStatusErrorDomain
// ("pf.OSStatus"), code = the status, with the detailed error's user info (the sealed
// paths that were added, removed or changed, for instance); when that has no description,
// the facility's message for the status, or "" when it has none.
//
// Thread rule: class operations only, no state; safe from any thread. The calls block
// while the bundle's files are hashed.
class KTCodeSignatureChecker {
public:
    KTCodeSignatureChecker() = delete;

    static bool codeSignatureAtURL(const pf::URL& url, std::optional<std::string_view> requirement,
                                   pf::Ref<pf::Error>* error = nullptr);
    // The above with no requirement and no error.
    static bool codeSignatureIsValidAtURL(const pf::URL& url);
    // The above with the requirement that the sandbox entitlement exists.
    static bool isApplicationSandboxedAtURL(const pf::URL& url);
    // The signing information (with requirement information) of the code at the URL, or
    // nullopt when there is no code there.
    static std::optional<pf::Dictionary> codeSignatureInfoAtURL(const pf::URL& url);
};
