#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace pf {

// A code-signing identity: a private key and its certificate chain, leaf first, kept as
// one PEM text (the form qx-codesign reads and writes). Made only when the key belongs to
// the leaf and the leaf may sign code (extended key usage code signing).
// Thread rule: an immutable value.
class SigningIdentity {
public:
    static std::optional<SigningIdentity> fromPEM(std::string_view pem, Ref<Error>* error = nullptr);
    static std::optional<SigningIdentity> readFromFile(const std::string& path, Ref<Error>* error = nullptr);
    // Written atomically, readable by the owner only.
    bool writeToFile(const std::string& path, Ref<Error>* error = nullptr) const;

    // The key, then the certificates.
    const std::string& pem() const { return pem_; }
    const std::string& commonName() const { return commonName_; }
    // The leaf's subject.OU: the team identifier ("" when the leaf has none).
    const std::string& teamIdentifier() const { return teamIdentifier_; }

private:
    SigningIdentity() = default;
    std::string pem_;
    std::string commonName_;
    std::string teamIdentifier_;
};

}  // namespace pf
