// Detached CMS signatures from untrusted bytes: a verdict, never a crash. The input is a
// two-byte big-endian length, that many bytes of signed content (a manifest), then the
// signature.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/internal/DetachedSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t contentSize = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    const pf::Data content(data + 2, contentSize);
    const pf::Data der(data + 2 + contentSize, size - 2 - contentSize);
    pf::security::VerifiedSignature signature;
    std::string failure;
    const int status = pf::security::verifyDetachedSignature(der, content, signature, failure);
    if (status != pf::CodeSignatureOK && failure.empty()) std::abort();  // a refusal always says why
    if (status == pf::CodeSignatureOK && !pf::security::isForCodeSigning(signature.signer())) std::abort();
    return 0;
}
