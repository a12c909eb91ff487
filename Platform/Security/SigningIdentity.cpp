/*
 * Builds a SigningIdentity from PEM text once it holds a private key and at least one certificate,
 * the key matches the first certificate, and that certificate may sign code. It then stores the
 * key and every certificate, re-encoded, as one PEM string. readFromFile() reads at most 1 MiB and
 * hands the text to fromPEM(). writeToFile() writes the stored PEM atomically with mode 0600.
 */
#include "Platform/Security/SigningIdentity.h"

#include "Platform/Security/CodeSigningError.h"
#include "Platform/Security/internal/OpenSSLHandles.h"
#include "Platform/System/FileIO.h"

namespace pf {

using namespace security;

std::optional<SigningIdentity> SigningIdentity::fromPEM(std::string_view pem, Ref<Error>* error) {
    auto refuse = [&](std::string what) -> std::optional<SigningIdentity> {
        if (error) *error = codeSigningError(CodeSigningInvalidIdentity, std::move(what));
        return std::nullopt;
    };
    KeyPtr key = privateKeyFromPEM(pem);
    if (!key) return refuse("The identity holds no private key");
    auto certificates = certificatesFromPEM(pem);
    if (certificates.empty()) return refuse("The identity holds no certificate");
    X509* leaf = certificates.front().get();
    if (X509_check_private_key(leaf, key.get()) != 1) {
        // Clears the crypto library's error queue so this failed check doesn't surface in a later,
        // unrelated call.
        ERR_clear_error();
        return refuse("The identity's key does not belong to its first certificate");
    }
    if (!isForCodeSigning(leaf)) return refuse("The identity's certificate is not for code signing");

    SigningIdentity identity;
    identity.pem_ = pemOfPrivateKey(key.get());
    for (auto& cert : certificates) identity.pem_ += pemOfCertificate(cert.get());
    identity.commonName_ = subjectEntry(leaf, "CN").value_or("");
    identity.teamIdentifier_ = subjectEntry(leaf, "OU").value_or("");
    return identity;
}

std::optional<SigningIdentity> SigningIdentity::readFromFile(const std::string& path, Ref<Error>* error) {
    auto data = readFileContents(path, error, std::size_t{1} << 20);
    if (!data) return std::nullopt;
    return fromPEM(data->stringView(), error);
}

bool SigningIdentity::writeToFile(const std::string& path, Ref<Error>* error) const {
    return writeFileAtomically(path, Data::fromString(pem_), error, 0600);
}

}  // namespace pf
