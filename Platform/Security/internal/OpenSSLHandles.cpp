/*
 * Converts between OpenSSL objects and PEM text, DER bytes and strings. Failures come back as
 * empty values (empty vector, string or Data, null key, nullopt) rather than as errors. The
 * readers clear OpenSSL's error queue so no stale entries reach a later openSSLReason. Every
 * reader goes through memoryBIO.
 */
#include "Platform/Security/internal/OpenSSLHandles.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>

namespace pf::security {

std::string openSSLReason() {
    // Takes the first queued code; the clear then discards any others. A code of 0 means the queue
    // was empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL failure";
    char text[256];
    // ERR_error_string_n truncates the text to fit the 256-byte buffer and always terminates it.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

BIOPtr memoryBIO(std::string_view bytes) {
    // BIO_new_mem_buf takes an int length, so larger inputs give a null BIO.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return BIOPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::vector<X509Ptr> certificatesFromPEM(std::string_view pem) {
    std::vector<X509Ptr> certificates;
    BIOPtr bio = memoryBIO(pem);
    if (!bio) return certificates;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certificates.emplace_back(cert);
    ERR_clear_error();  // the end of the text reads as an error
    return certificates;
}

KeyPtr privateKeyFromPEM(std::string_view pem) {
    BIOPtr bio = memoryBIO(pem);
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

namespace {
std::string textOf(BIO* bio) {
    char* bytes = nullptr;
    // The pointer aims into the BIO's own buffer, so the text is copied before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &bytes);
    return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}
}  // namespace

std::string pemOfCertificate(X509* cert) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    return textOf(bio.get());
}

std::string pemOfPrivateKey(EVP_PKEY* key) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    return textOf(bio.get());
}

Data derOfCertificate(X509* cert) {
    unsigned char* bytes = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer; it is freed once the bytes are
    // copied into Data.
    const int length = i2d_X509(cert, &bytes);
    if (length <= 0) return Data();
    Data data(bytes, static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return data;
}

std::optional<std::string> subjectEntry(X509* cert, std::string_view shortName) {
    const int nid = OBJ_txt2nid(std::string(shortName).c_str());
    X509_NAME* name = X509_get_subject_name(cert);
    if (nid == NID_undef || !name) return std::nullopt;
    // Only the first matching entry is returned; for example, a subject with two OU entries gives
    // the first.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::nullopt;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the output and returns a negative length on failure.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

bool isForCodeSigning(X509* cert) {
    const std::uint32_t extended = X509_get_extended_key_usage(cert);
    // The flag check matters because X509_get_extended_key_usage reports every usage bit when the
    // extension is absent, so a certificate without one would otherwise pass.
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) || !(extended & XKU_CODE_SIGN)) return false;
    // A key usage extension is only checked when present; with none, the extended key usage alone
    // decides.
    if (X509_get_extension_flags(cert) & EXFLAG_KUSAGE) return (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) != 0;
    return true;
}

}  // namespace pf::security
