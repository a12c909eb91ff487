#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Security/Requirement.h"

namespace pf {

// A bundle on disk as signed code. checkValidity() decides, in this order:
//
//   1. the bundle carries a signature (else CodeSignatureUnsigned);
//   2. the signature is one well-formed detached CMS signature over the resource
//      manifest, by a certificate for code signing (else CodeSignatureSignatureFailed);
//   3. the manifest reads safely (else CodeSignatureResourcesInvalid);
//   4. the bundle's files are exactly the sealed ones, byte for byte, links with their
//      texts (else CodeSignatureBadResource, with the added, missing and altered paths in
//      the error's user info; items that can't be sealed at all give their own statuses);
//   5. the requirement, if any, holds (else CodeSignatureRequirementFailed).
//
// The certificate chain is verified against anchors only when a requirement asks
// ("anchor apple generic", "anchor trusted"), with the code-signing key usage checked by
// us (the crypto library's purposes don't cover code signing).
//
// copySigningInformation() reads the signature without hashing the files; see its keys
// below.
// Thread rule: not synchronised; use one StaticCode from one thread at a time.
class StaticCode {
public:
    enum ValidityFlags : unsigned { CheckAllArchitectures = 1 };
    enum InformationFlags : unsigned { SigningInformation = 2, RequirementInformation = 4 };

    // Keys of the signing information. Always: "main-executable" (URL, when the Info.plist
    // names one), "info-plist" (dictionary), "format" ("bundle"). With a signature that
    // matches its manifest: "identifier", "teamid" (the leaf's subject.OU), "certificates"
    // (array of DER data, leaf first), "unique" (data: SHA-256 of the manifest),
    // "entitlements-dict", and with RequirementInformation "designated-requirement" (text).
    static constexpr std::string_view kInfoIdentifier = "identifier";
    static constexpr std::string_view kInfoTeamIdentifier = "teamid";
    static constexpr std::string_view kInfoCertificates = "certificates";
    static constexpr std::string_view kInfoUnique = "unique";
    static constexpr std::string_view kInfoEntitlements = "entitlements-dict";
    static constexpr std::string_view kInfoPlist = "info-plist";
    static constexpr std::string_view kInfoMainExecutable = "main-executable";
    static constexpr std::string_view kInfoFormat = "format";
    static constexpr std::string_view kInfoDesignatedRequirement = "designated-requirement";

    // CodeSignatureStaticCodeNotFound when there is no folder at `path`; `flags` must be 0.
    static int createWithPath(const std::string& path, unsigned flags, std::shared_ptr<StaticCode>* code);

    int checkValidity(unsigned flags, const Requirement* requirement, Ref<Error>* errors = nullptr);
    int copySigningInformation(unsigned flags, Dictionary* information);

    const std::string& path() const { return path_; }

    ~StaticCode();
    StaticCode(const StaticCode&) = delete;
    StaticCode& operator=(const StaticCode&) = delete;

private:
    struct Signature;
    explicit StaticCode(std::string path);
    int loadSignature(Ref<Error>* errors);

    std::string path_;
    std::unique_ptr<Signature> signature_;
};

}  // namespace pf
