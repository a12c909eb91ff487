#pragma once

// Reading a detached CMS signature from untrusted bytes. Internal to pf_security.

#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Security/internal/OpenSSLHandles.h"

namespace pf::security {

// The certificates of a signature that verified: the signer first, then the others it
// carries (`carried` holds them all, for chain building).
struct VerifiedSignature {
    std::vector<X509Ptr> certificates;
    CertificateStackPtr carried;
    X509* signer() const { return certificates.front().get(); }
};

// Checks that `der` is exactly one detached CMS SignedData with one signer whose
// signature verifies over `content`, by a certificate that may sign code. Returns
// CodeSignatureOK and fills `signature`, or CodeSignatureSignatureFailed with `failure`
// saying why. The signer's chain is not verified here.
int verifyDetachedSignature(const Data& der, const Data& content, VerifiedSignature& signature, std::string& failure);

}  // namespace pf::security
