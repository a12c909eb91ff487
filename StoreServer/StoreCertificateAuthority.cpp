/*
 * Keeps a local certificate authority and a loopback server certificate in the data folder,
 * reusing the files while they hold and making new ones otherwise. prepare locks the folder,
 * checks the authority's certificate and key, and replaces both when they fail to match, are not
 * current, are not a CA, or lack the loopback name limit. It then checks the server certificate
 * against the authority's key. A new authority always forces a new server certificate, which is
 * written together with the authority's certificate as a chain. Keys are written with mode 0600
 * and certificates with 0644, and the result carries only the file paths.
 */
#include "StoreServer/StoreCertificateAuthority.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"
#include "StoreServer/StoreError.h"

namespace store {

namespace {

// Deleters let unique_ptr free OpenSSL objects on each early return.
struct BIODeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BIOPtr = std::unique_ptr<BIO, BIODeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Lifetimes in days: 3650 for the authority, 397 for the server certificate.
constexpr long kCADays = 3650;
constexpr long kServerDays = 397;
// A margin of 30 days, or 2,592,000 seconds, before expiry, inside which a certificate is treated
// as stale.
constexpr long kRenewBeforeSeconds = 30L * 24 * 3600;
// The authority can vouch only for the loopback names the server answers on, so trusting
// it (as developers and tests do) never lets its key pose as any other site.
constexpr const char* kLoopbackNameConstraints =
    "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0,"
    "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";

// The reason at the top of OpenSSL's error queue (which is then emptied).
std::string openSSLReason() {
    const unsigned long code = ERR_get_error();
    // Only the earliest queued error is reported; the rest are dropped so they cannot surface in a
    // later failure.
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Always returns false, so callers can fail in one statement; the error slot may be null.
bool failCertificate(pf::Ref<pf::Error>* error, std::string what) {
    if (error) *error = storeError(StoreErrorCode::CertificateFailed, what + ": " + openSSLReason());
    return false;
}

// Holds an exclusive lock on the data folder while the authority is checked and made.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        // O_NOFOLLOW refuses a symlink in place of the lock file, and O_CLOEXEC keeps the
        // descriptor out of child processes.
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            // Waits until any other process preparing the same folder lets go, and retries when a
            // signal interrupts the wait.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        // Closing the descriptor releases the flock, so the lock lasts exactly as long as this
        // object.
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Reports the errno left by a failed open, and 0 once the file is open.
    int error() const { return fd_ >= 0 ? 0 : errno; }

private:
    int fd_ = -1;
};

X509Ptr readCertificate(const std::string& path) {
    auto data = pf::readFileContents(path, nullptr, 1 << 20);
    // A missing or unreadable file gives null, which makes prepare build a new certificate.
    if (!data) return nullptr;
    BIOPtr bio(BIO_new_mem_buf(data->bytes(), static_cast<int>(data->size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A failed PEM parse leaves entries on the error queue; clearing them keeps openSSLReason from
    // reporting this harmless failure later.
    ERR_clear_error();
    return cert;
}

KeyPtr readKey(const std::string& path) {
    auto data = pf::readFileContents(path, nullptr, 1 << 20);
    if (!data) return nullptr;
    BIOPtr bio(BIO_new_mem_buf(data->bytes(), static_cast<int>(data->size())));
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

// Whether the certificate is valid now and stays valid for the renewal margin.
bool isCurrent(X509* cert) {
    time_t renewal = ::time(nullptr) + kRenewBeforeSeconds;
    time_t now = ::time(nullptr);
    // notBefore must lie before now and notAfter beyond now plus 30 days. A certificate with 29
    // days left is therefore replaced.
    return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &renewal) > 0;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // The context names the issuer and the subject so that "hash" and "keyid:always" can be
    // computed from their keys.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so the local extension is freed whether or not adding it worked.
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Clearing the top bit keeps the DER integer positive. Setting the low bit makes the first
    // byte nonzero: a first byte of 0x80 becomes 0x00 and then 0x01, so the encoding has no
    // leading zero byte.
    bytes[0] &= 0x7f;  // positive
    bytes[0] |= 0x01;  // and without a leading zero byte
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!number) return false;
    const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when
// `issuer` is null).
X509Ptr makeCertificate(EVP_PKEY* key, const std::string& commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
                        bool authority) {
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !setRandomSerial(cert.get())) return nullptr;
    // An hour of slack for clocks that are a little behind.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600))
        return nullptr;
    if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Quorix Development Store"), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) != 1)
        return nullptr;
    // Without an issuer the certificate signs itself, so its issuer name equals its own subject.
    X509* signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;

    // The subject key identifier must come first: for a self-signed certificate, "keyid:always"
    // copies it from the signer, which is the certificate itself, and fails when it is absent.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        // pathlen:0 lets the authority sign only end-entity certificates, and the critical name
        // constraints limit those to loopback names.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert.get(), signer, NID_name_constraints, kLoopbackNameConstraints);
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    if (!ok) return nullptr;
    // Signed with SHA-256 by the issuer's key, or by the certificate's own key when it has no
    // issuer.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Whether the authority is limited to the loopback names (authorities made before the
// limit existed are not, and are replaced).
bool isLimitedToLoopback(X509* cert) {
    int critical = 0;
    // The call sets `critical` to 1 for a critical extension and returns null when the extension
    // is absent.
    auto* constraints =
        static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(cert, NID_name_constraints, &critical, nullptr));
    if (!constraints) return false;
    // Only the shape is checked: exactly three permitted subtrees, matching
    // kLoopbackNameConstraints, and no excluded ones. sk_num on a null list gives -1, which passes
    // the excluded test.
    const bool limited = critical == 1 && sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees) == 3 &&
                         sk_GENERAL_SUBTREE_num(constraints->excludedSubtrees) <= 0;
    NAME_CONSTRAINTS_free(constraints);
    return limited;
}

std::string pemOfCertificate(X509* cert) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    // An empty string marks a failed encoding, which writeText turns into an error.
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &bytes);
    // The bytes belong to the BIO and are copied out before the BIO is freed at the end of the
    // scope.
    return std::string(bytes, static_cast<std::size_t>(size));
}

std::string pemOfKey(EVP_PKEY* key) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    // The key is written without a cipher or passphrase; its file mode 0600 comes from the caller.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(size));
}

// Eight hex digits from four random bytes: for example, a byte 0x3a adds "3a". If the random
// generator fails, the tag is "0".
std::string randomTag() {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "0";
    static const char* digits = "0123456789abcdef";
    std::string tag;
    for (unsigned char byte : bytes) {
        tag += digits[byte >> 4];
        tag += digits[byte & 15];
    }
    return tag;
}

bool writeText(const std::string& path, const std::string& text, unsigned mode, pf::Ref<pf::Error>* error) {
    // Empty text comes from a failed PEM encoding, and is reported as such instead of being
    // written.
    if (text.empty()) return failCertificate(error, "Could not encode " + path);
    return pf::writeFileAtomically(path, pf::Data::fromString(text), error, mode);
}

}  // namespace

std::optional<StoreCertificateAuthority> StoreCertificateAuthority::prepare(const std::string& dataDirectory,
                                                                            pf::Ref<pf::Error>* error) {
    // An empty folder name is refused before anything is created.
    if (dataDirectory.empty()) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "No data folder for the certificate authority");
        return std::nullopt;
    }
    // The folder is created with mode 0700 when missing.
    if (!pf::FileManager::createDirectory(dataDirectory, true, error, 0700)) return std::nullopt;
    // The lock is held until prepare returns, so a second process waits and then finds the files
    // complete.
    FolderLock lock(dataDirectory);
    if (lock.error() != 0) {
        if (error) *error = pf::posixError(lock.error(), "Could not lock", dataDirectory);
        return std::nullopt;
    }

    StoreCertificateAuthority authority;
    authority.certificateFile_ = dataDirectory + "/ca.pem";
    authority.serverChainFile_ = dataDirectory + "/server.pem";
    authority.serverKeyFile_ = dataDirectory + "/server-key.pem";
    const std::string caKeyFile = dataDirectory + "/ca-key.pem";

    // The authority: kept while its key matches and it has years left.
    X509Ptr caCert = readCertificate(authority.certificateFile_);
    KeyPtr caKey = readKey(caKeyFile);
    bool caFresh = false;
    // Any one failure replaces the authority: a missing file, a key that does not match, a
    // certificate that is not current, one that is not a CA, or one that lacks the loopback limit.
    if (!caCert || !caKey || X509_check_private_key(caCert.get(), caKey.get()) != 1 || !isCurrent(caCert.get()) ||
        X509_check_ca(caCert.get()) == 0 || !isLimitedToLoopback(caCert.get())) {
        // Clears errors left by the failed checks so that a later failure reports its own reason.
        ERR_clear_error();
        caKey.reset(EVP_EC_gen("P-256"));
        if (!caKey) {
            failCertificate(error, "Could not make the authority's key");
            return std::nullopt;
        }
        // The random tag gives each newly made authority its own name.
        caCert = makeCertificate(caKey.get(), "Quorix Development Store CA " + randomTag(), kCADays, nullptr, nullptr, true);
        if (!caCert) {
            failCertificate(error, "Could not make the authority's certificate");
            return std::nullopt;
        }
        // The key is written before the certificate, each atomically; a failure after the first
        // write leaves files that fail the match check on the next start.
        if (!writeText(caKeyFile, pemOfKey(caKey.get()), 0600, error) ||
            !writeText(authority.certificateFile_, pemOfCertificate(caCert.get()), 0644, error))
            return std::nullopt;
        // The old server certificate was signed by the replaced authority, so it must be remade.
        caFresh = true;
    }

    // The server certificate: kept while the authority signed it and it is current.
    X509Ptr serverCert = caFresh ? nullptr : readCertificate(authority.serverChainFile_);
    KeyPtr serverKey = caFresh ? nullptr : readKey(authority.serverKeyFile_);
    if (!serverCert || !serverKey || X509_check_private_key(serverCert.get(), serverKey.get()) != 1 ||
        X509_verify(serverCert.get(), caKey.get()) != 1 || !isCurrent(serverCert.get())) {
        ERR_clear_error();
        serverKey.reset(EVP_EC_gen("P-256"));
        if (!serverKey) {
            failCertificate(error, "Could not make the server's key");
            return std::nullopt;
        }
        serverCert = makeCertificate(serverKey.get(), "localhost", kServerDays, caCert.get(), caKey.get(), false);
        if (!serverCert) {
            failCertificate(error, "Could not make the server's certificate");
            return std::nullopt;
        }
        if (!writeText(authority.serverKeyFile_, pemOfKey(serverKey.get()), 0600, error) ||
            !writeText(authority.serverChainFile_, pemOfCertificate(serverCert.get()) + pemOfCertificate(caCert.get()),
                       0644, error))
            return std::nullopt;
    }
    // Only the paths are returned; the keys are freed here and read from disk by whoever needs
    // them.
    return authority;
}

}  // namespace store
