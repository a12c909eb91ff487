#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Security/SigningIdentity.h"

namespace pf {

// Signs a bundle in place: writes the entitlements (when given; an earlier signature's are
// removed otherwise), seals every file in a resource manifest and signs the manifest with
// a detached CMS signature that carries the identity's certificate chain (see
// CodeSignatureLayout for where each part goes). Signing again replaces the signature. The
// bundle is sealed and the seal signed before anything in it is written: a signing that
// fails leaves the bundle, and any earlier signature, as they were.
// Thread rule: stateless; safe from any thread, one signing per bundle at a time.
class CodeSigner {
public:
    struct Options {
        std::string identifier;                  // empty: the Info.plist's CFBundleIdentifier
        std::optional<Dictionary> entitlements;  // none: the bundle has no entitlements
        unsigned threads = 0;                    // hashing threads; 0: one per processor
    };

    static bool signBundle(const std::string& bundlePath, const SigningIdentity& identity, const Options& options,
                           Ref<Error>* error = nullptr);
};

}  // namespace pf
