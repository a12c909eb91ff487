#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pf {

// Certificate authorities a session trusts besides the system's, read once from PEM
// files and added to the trust store of every TLS connection the session makes.
// Thread rule: immutable after load(); addTo() may run on any thread.
class TrustedCertificates {
public:
    // The certificates of the readable files (unreadable ones are logged and skipped);
    // none when there are none.
    static std::shared_ptr<const TrustedCertificates> load(const std::vector<std::string>& files);
    ~TrustedCertificates();
    TrustedCertificates(const TrustedCertificates&) = delete;
    TrustedCertificates& operator=(const TrustedCertificates&) = delete;

    // Adds the certificates to an OpenSSL SSL_CTX's trust store.
    void addTo(void* sslContext) const;
    std::size_t count() const { return certificates_.size(); }

private:
    TrustedCertificates() = default;
    std::vector<void*> certificates_;  // X509*
};

}  // namespace pf
