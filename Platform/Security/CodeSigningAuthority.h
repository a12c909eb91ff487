#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Security/SigningIdentity.h"

namespace pf {

// A code-signing certificate authority kept in a folder:
//
//   anchor.pem      the authority's self-signed certificate: what verifiers trust as a
//                   code-signing anchor (the anchors file, QUORIX_CODESIGN_ANCHORS)
//   anchor-key.pem  its private key (0600)
//
// prepare() keeps an authority that is whole and current and makes a new one otherwise
// (EC P-256, SHA-256, ten years, may issue leaves only). issueIdentity() makes developer
// identities: a leaf certificate whose subject carries the developer's name (CN) and team
// identifier (OU), for code signing only, with the authority's certificate as its chain.
// Thread rule: an immutable value once prepared; prepare() may run on any thread and in
// several processes at once (a lock on the folder makes them agree on one authority).
class CodeSigningAuthority {
public:
    static std::optional<CodeSigningAuthority> prepare(const std::string& folder, std::string_view name,
                                                       Ref<Error>* error = nullptr);

    const std::string& certificateFile() const { return certificateFile_; }
    std::string certificatePEM() const;

    std::optional<SigningIdentity> issueIdentity(std::string_view commonName, std::string_view teamIdentifier,
                                                 Ref<Error>* error = nullptr, long days = 825) const;

private:
    CodeSigningAuthority() = default;
    std::string certificateFile_;
    std::string keyFile_;
};

}  // namespace pf
