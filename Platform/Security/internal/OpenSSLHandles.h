#pragma once

// Owning handles for the OpenSSL objects of the code-signature facility, and the few
// conversions every part of it needs. Internal: callers of pf_security never name these.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Data.h"

namespace pf::security {

struct OpenSSLFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using BIOPtr = std::unique_ptr<BIO, OpenSSLFree>;
using X509Ptr = std::unique_ptr<X509, OpenSSLFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLFree>;
using CMSPtr = std::unique_ptr<CMS_ContentInfo, OpenSSLFree>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSSLFree>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, OpenSSLFree>;
using CertificateStackPtr = std::unique_ptr<STACK_OF(X509), OpenSSLFree>;

// The reason at the top of OpenSSL's error queue, which is then emptied.
std::string openSSLReason();

// A read-only memory BIO over the bytes (which must outlive it).
BIOPtr memoryBIO(std::string_view bytes);

// Every certificate of a PEM text, in order; other blocks (keys) are skipped.
std::vector<X509Ptr> certificatesFromPEM(std::string_view pem);
// The first private key of a PEM text, or null.
KeyPtr privateKeyFromPEM(std::string_view pem);
std::string pemOfCertificate(X509* cert);
std::string pemOfPrivateKey(EVP_PKEY* key);
Data derOfCertificate(X509* cert);

// One entry of a certificate's subject ("CN", "OU", "O"…), UTF-8; nullopt when absent.
std::optional<std::string> subjectEntry(X509* cert, std::string_view shortName);
// Whether the certificate may sign code: an extended key usage that names code signing
// and, when a key usage is present, digital signatures among it.
bool isForCodeSigning(X509* cert);

}  // namespace pf::security
