/*
 * Creates and reuses a self-signed code-signing authority kept in a folder, and issues leaf
 * identities from it. prepare() locks the folder and reads the stored certificate and key. It
 * keeps them when they match, form a CA and are not near expiry; otherwise it generates a new
 * P-256 pair and writes both atomically. issueIdentity() rereads both files on every call, so it
 * signs with whatever authority the folder holds at that moment. makeCertificate() builds both
 * kinds of certificate, self-signed when no issuer is given.
 */
#include "Platform/Security/CodeSigningAuthority.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "Platform/Security/CodeSigningError.h"
#include "Platform/Security/internal/OpenSSLHandles.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"

namespace pf {

using namespace security;

namespace {

// Days are turned into seconds in makeCertificate, so 3650 days gives 315,360,000 seconds of
// validity.
constexpr long kAuthorityDays = 3650;
// Thirty days: an authority whose certificate expires sooner than this is replaced by prepare().
constexpr long kRenewBeforeSeconds = 30L * 24 * 3600;

Ref<Error> cryptoError(std::string what) {
    return codeSigningError(CodeSigningCryptoFailed, what + ": " + openSSLReason());
}

// The context names the issuer so that "keyid:always" can copy the issuer's key identifier; a
// self-signed certificate passes itself as issuer.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7f) | 0x01);  // positive, no leading zero byte
    // Example: a random first byte of 0x80 becomes 0x01 and 0xFF becomes 0x7F, so the serial is
    // positive and keeps all 16 bytes.
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!number) return false;
    const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

bool addName(X509_NAME* name, const char* field, std::string_view value) {
    const std::string text(value);
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.c_str()),
                                      -1, -1, 0) == 1;
}

X509Ptr makeCertificate(EVP_PKEY* key, std::string_view commonName, std::string_view team, long days, X509* issuer,
                        EVP_PKEY* issuerKey) {
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !setRandomSerial(cert.get())) return nullptr;
    // Validity starts an hour in the past, so a verifier whose clock runs slightly behind still
    // accepts a fresh certificate.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600) || X509_set_pubkey(cert.get(), key) != 1)
        return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!addName(name, "O", "Quorix Development Store") || (!team.empty() && !addName(name, "OU", team)) ||
        !addName(name, "CN", commonName))
        return nullptr;
    // With no issuer, the issuer name equals the subject name and the certificate is signed with
    // its own key.
    X509* signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // The authority may sign only end certificates (pathlen 0) and revocation lists; a leaf is not
    // a CA and serves code signing only.
    if (!issuer) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "critical,codeSigning");
    }
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Takes the first certificate in the file; a missing, unreadable or certificate-less file gives
// null.
X509Ptr readCertificate(const std::string& path) {
    auto data = readFileContents(path, nullptr, 1 << 20);
    if (!data) return nullptr;
    auto certificates = certificatesFromPEM(data->stringView());
    return certificates.empty() ? nullptr : std::move(certificates.front());
}

KeyPtr readKey(const std::string& path) {
    auto data = readFileContents(path, nullptr, 1 << 20);
    return data ? privateKeyFromPEM(data->stringView()) : nullptr;
}

// Holds an exclusive lock on the authority's folder while it is checked and made, so two
// processes preparing it at once end with one authority, not a key of one and a
// certificate of the other.
class FolderLock {
public:
    // O_NOFOLLOW refuses to open .lock when it is a symbolic link. On failure errno is kept for
    // prepare() to report.
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Retries when a signal interrupts the blocking lock. The lock lasts until the destructor
        // closes the descriptor, which is when prepare() returns.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Current means already valid and still valid 30 days from now. Example: a certificate expiring in
// 20 days fails the second test, so it is renewed.
bool isCurrent(X509* cert) {
    time_t now = ::time(nullptr);
    time_t renewal = now + kRenewBeforeSeconds;
    return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &renewal) > 0;
}

}  // namespace

std::optional<CodeSigningAuthority> CodeSigningAuthority::prepare(const std::string& folder, std::string_view name,
                                                                  Ref<Error>* error) {
    if (!FileManager::createDirectory(folder, true, error, 0700)) return std::nullopt;
    FolderLock lock(folder);
    if (lock.error() != 0) {
        if (error) *error = posixError(lock.error(), "Could not lock", folder);
        return std::nullopt;
    }
    CodeSigningAuthority authority;
    authority.certificateFile_ = folder + "/anchor.pem";
    authority.keyFile_ = folder + "/anchor-key.pem";
    // Any other case falls through to regeneration: a missing file, a mismatched or half-replaced
    // pair, a non-CA certificate or one near expiry.
    X509Ptr cert = readCertificate(authority.certificateFile_);
    KeyPtr key = readKey(authority.keyFile_);
    if (cert && key && X509_check_private_key(cert.get(), key.get()) == 1 && X509_check_ca(cert.get()) != 0 &&
        isCurrent(cert.get()))
        return authority;
    // Drops library errors queued by reading or checking a missing or damaged authority, since
    // regenerating it is expected here.
    ERR_clear_error();
    key.reset(EVP_EC_gen("P-256"));
    if (!key) {
        if (error) *error = cryptoError("Could not make the authority's key");
        return std::nullopt;
    }
    cert = makeCertificate(key.get(), name, {}, kAuthorityDays, nullptr, nullptr);
    if (!cert) {
        if (error) *error = cryptoError("Could not make the authority's certificate");
        return std::nullopt;
    }
    // The key is written first. If the certificate write then fails, the new key no longer matches
    // the old certificate, so the next prepare() regenerates rather than keeping the pair.
    if (!writeFileAtomically(authority.keyFile_, Data::fromString(pemOfPrivateKey(key.get())), error, 0600) ||
        !writeFileAtomically(authority.certificateFile_, Data::fromString(pemOfCertificate(cert.get())), error, 0644))
        return std::nullopt;
    return authority;
}

std::string CodeSigningAuthority::certificatePEM() const {
    auto data = readFileContents(certificateFile_, nullptr, 1 << 20);
    return data ? std::string(data->stringView()) : std::string();
}

std::optional<SigningIdentity> CodeSigningAuthority::issueIdentity(std::string_view commonName,
                                                                   std::string_view teamIdentifier, Ref<Error>* error,
                                                                   long days) const {
    // Because the files are reread here, an authority replaced by a later prepare() signs the next
    // identity.
    X509Ptr authorityCert = readCertificate(certificateFile_);
    KeyPtr authorityKey = readKey(keyFile_);
    if (!authorityCert || !authorityKey) {
        if (error) *error = codeSigningError(CodeSigningInvalidIdentity, "The authority in " + certificateFile_ + " can't be read");
        return std::nullopt;
    }
    KeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr leaf = key ? makeCertificate(key.get(), commonName, teamIdentifier, days, authorityCert.get(), authorityKey.get())
                       : nullptr;
    if (!leaf) {
        if (error) *error = cryptoError("Could not make the developer's certificate");
        return std::nullopt;
    }
    // The identity's PEM is the new private key, then the leaf, then the authority certificate as
    // its chain.
    return SigningIdentity::fromPEM(pemOfPrivateKey(key.get()) + pemOfCertificate(leaf.get()) +
                                        pemOfCertificate(authorityCert.get()),
                                    error);
}

}  // namespace pf
