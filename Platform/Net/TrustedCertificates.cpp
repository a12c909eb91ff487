/*
 * Reads PEM certificate authority files into a list of parsed X509 certificates owned by one
 * object, and copies that list into an OpenSSL context's trust store on request. load() skips
 * unreadable or certificate-free files with a warning and returns null when nothing was found, so
 * a non-null result holds at least one certificate. The destructor frees each certificate it
 * parsed.
 */
#include "Platform/Net/TrustedCertificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "Platform/Foundation/Log.h"
#include "Platform/System/FileIO.h"

namespace pf {

std::shared_ptr<const TrustedCertificates> TrustedCertificates::load(const std::vector<std::string>& files) {
    std::shared_ptr<TrustedCertificates> trusted(new TrustedCertificates());
    for (const std::string& file : files) {
        Ref<Error> error;
        // 16 << 20 is 16 MiB, the size limit handed to the read.
        const auto pem = readFileContents(file, &error, 16 << 20);
        if (!pem) {
            PF_LOG_WARN("Ignoring the certificate authority file %s: %@", file.c_str(), Value(error));
            continue;
        }
        BIO* bio = BIO_new_mem_buf(pem->bytes(), static_cast<int>(pem->size()));
        std::size_t found = 0;
        // Each pass parses the next PEM certificate from the buffer; the first parse that fails
        // ends the file.
        while (bio) {
            X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            if (!certificate) break;
            trusted->certificates_.push_back(certificate);
            ++found;
        }
        BIO_free(bio);
        ERR_clear_error();  // the read that ended the loop left "no start line"
        if (found == 0) PF_LOG_WARN("No certificate in the certificate authority file %s", file.c_str());
    }
    if (trusted->certificates_.empty()) return nullptr;
    return trusted;
}

TrustedCertificates::~TrustedCertificates() {
    for (void* certificate : certificates_) X509_free(static_cast<X509*>(certificate));
}

void TrustedCertificates::addTo(void* sslContext) const {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return;
    for (void* certificate : certificates_) {
        // A store shared by connections may have it already; that is fine.
        X509_STORE_add_cert(store, static_cast<X509*>(certificate));
    }
    // X509_STORE_add_cert can fail, for example for a duplicate; clearing OpenSSL's per-thread
    // error queue keeps those failures from being reported by a later OpenSSL call on this thread.
    ERR_clear_error();
}

}  // namespace pf
