#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

namespace store {

// The store server's own certificate authority, kept in its data folder:
//
//   ca.pem          the authority's certificate: what clients trust (QUORIX_CA_FILE);
//                   name-constrained to localhost, 127.0.0.0/8 and ::1
//   ca-key.pem      its private key (0600)
//   server.pem      the server certificate for localhost, 127.0.0.1 and ::1, followed by
//                   the authority's certificate
//   server-key.pem  the server's private key (0600)
//
// prepare() makes whatever is missing, unreadable, inconsistent, about to expire or (for
// the authority) not limited to the loopback names
// (EC P-256 keys, SHA-256 signatures; the authority for ten years, the server
// certificate for 397 days) and keeps what is still good, so clients that trust the
// authority keep working across restarts. Every file is written atomically, and an
// exclusive lock on the folder keeps two servers starting at once from making two
// authorities.
// Thread rule: immutable once prepared; prepare() itself may run on any thread.
class StoreCertificateAuthority {
public:
    static std::optional<StoreCertificateAuthority> prepare(const std::string& dataDirectory,
                                                            pf::Ref<pf::Error>* error = nullptr);

    const std::string& certificateFile() const { return certificateFile_; }
    const std::string& serverCertificateChainFile() const { return serverChainFile_; }
    const std::string& serverKeyFile() const { return serverKeyFile_; }

private:
    StoreCertificateAuthority() = default;

    std::string certificateFile_;
    std::string serverChainFile_;
    std::string serverKeyFile_;
};

}  // namespace store
