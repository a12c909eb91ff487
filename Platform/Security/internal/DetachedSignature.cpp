/*
 * Checks an untrusted DER signature in stages. The stages are the structure (fully consumed,
 * SignedData, detached, one signer), the signature over content with chain checks skipped,
 * extraction of the signer and carried certificates, and finally the signer's code-signing usage.
 * Each failure goes through refuse, which sets failure and returns CodeSignatureSignatureFailed.
 * The out-parameter signature is assigned only when every stage passes.
 */
#include "Platform/Security/internal/DetachedSignature.h"

#include <climits>

#include "Platform/Security/CodeSignatureStatus.h"

namespace pf::security {

int verifyDetachedSignature(const Data& der, const Data& content, VerifiedSignature& signature, std::string& failure) {
    auto refuse = [&](std::string why) {
        failure = std::move(why);
        return static_cast<int>(CodeSignatureSignatureFailed);
    };
    // d2i_CMS_ContentInfo takes a long length, so larger inputs are refused before the cast.
    if (der.size() > static_cast<std::size_t>(LONG_MAX)) return refuse("the signature is too large");
    const unsigned char* cursor = der.bytes();
    CMSPtr cms(cursor ? d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())) : nullptr);
    // d2i advances cursor past what it parsed, so trailing bytes are refused. For example, a
    // 1200-byte structure followed by 4 extra bytes leaves cursor 4 short of the end.
    if (!cms || cursor != der.bytes() + der.size() || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1 || sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        ERR_clear_error();
        return refuse("the signature is not a detached CMS signature with one signer");
    }
    // The content goes in behind a buffering filter: handed a memory BIO directly,
    // OpenSSL 3.0's CMS_verify copies it into a BIO of its own that it leaks when the
    // signature's content info is malformed.
    BIOPtr memory = memoryBIO(content.stringView());
    BIOPtr input(memory ? BIO_new(BIO_f_buffer()) : nullptr);
    if (input) BIO_push(input.get(), memory.release());
    // CMS_NO_SIGNER_CERT_VERIFY limits this step to the signature math. openSSLReason also empties
    // the error queue.
    if (!input || CMS_verify(cms.get(), nullptr, nullptr, input.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return refuse("the signature does not match the resource manifest (" + openSSLReason() + ")");

    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    if (!signers || sk_X509_num(signers) != 1) {
        // The signers stack does not own its certificates, so it is freed with sk_X509_free rather
        // than through CertificateStackPtr, which would free them too.
        sk_X509_free(signers);
        return refuse("the signer's certificate is missing");
    }
    X509* signer = sk_X509_value(signers, 0);
    // Taking a reference before the stack is freed gives the X509Ptr in certificates its own
    // ownership.
    X509_up_ref(signer);
    sk_X509_free(signers);
    VerifiedSignature verified;
    verified.certificates.emplace_back(signer);
    verified.carried.reset(CMS_get1_certs(cms.get()));
    // CMS_get1_certs can return null when none are carried; an empty stack keeps carried usable
    // for chain building.
    if (!verified.carried) verified.carried.reset(sk_X509_new_null());
    for (int i = 0; verified.carried && i < sk_X509_num(verified.carried.get()); ++i) {
        X509* cert = sk_X509_value(verified.carried.get(), i);
        // The signer is skipped here so it appears only once, at the front.
        if (X509_cmp(cert, signer) == 0) continue;
        X509_up_ref(cert);
        verified.certificates.emplace_back(cert);
    }
    ERR_clear_error();
    if (!isForCodeSigning(signer)) return refuse("the signer's certificate is not for code signing");
    signature = std::move(verified);
    return CodeSignatureOK;
}

}  // namespace pf::security
