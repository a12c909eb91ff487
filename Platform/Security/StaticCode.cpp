/*
 * Checks a bundle folder against its detached signature in stages. loadSignature() reads the
 * signature and manifest under size caps, verifies the signature over the manifest bytes and
 * caches the result in signature_. checkValidity() then parses the manifest, rebuilds a manifest
 * from the bundle on disk, compares the two, loads any entitlements and lastly asks the
 * requirement, which calls back into Signature for identifier, subject entries, anchors,
 * entitlements and Info.plist values. copySigningInformation() reuses or loads the same cached
 * signature but never hashes the bundle's files.
 */
#include "Platform/Security/StaticCode.h"

#include <sys/stat.h>

#include <optional>

#include "Platform/Security/CodeSignatureLayout.h"
#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/CodeSigningAnchors.h"
#include "Platform/Security/ResourceManifest.h"
#include "Platform/Security/internal/DetachedSignature.h"
#include "Platform/Security/internal/OpenSSLHandles.h"
#include "Platform/System/Digest.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/PropertyList.h"

namespace pf {

using namespace security;

namespace {

// Upper bounds passed to readFileContents for the signature, the anchor files and property lists.
constexpr std::size_t kMaximumSignatureSize = std::size_t{1} << 20;
constexpr std::size_t kMaximumAnchorsSize = std::size_t{4} << 20;
constexpr std::size_t kMaximumPlistSize = std::size_t{8} << 20;

// Any failure (unreadable, too large, not a property list, or no dictionary at the top) gives an
// empty dictionary, so callers can't tell a missing file from a broken one.
Dictionary readDictionary(const std::string& path, Ref<Error>* error = nullptr) {
    auto data = readFileContents(path, error, kMaximumPlistSize);
    if (!data) return {};
    auto value = PropertyList::fromData(*data, error);
    return value && value->dictionary() ? *value->dictionary() : Dictionary();
}

// Whether `leaf` chains, through the certificates the signature carries, to an anchor of
// `store`. Any purpose: code signing is checked separately.
bool chainsTo(X509_STORE* store, X509* leaf, STACK_OF(X509) * carried) {
    // The carried certificates are offered only as untrusted intermediates; trust comes from the
    // store alone.
    StoreContextPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store, leaf, carried) != 1) return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    const bool verified = X509_verify_cert(context.get()) == 1;
    ERR_clear_error();
    return verified;
}

// Collects the certificates of every anchor file that can be read and skips the rest. With no
// readable file the store is empty and no chain can end in it.
StorePtr platformAnchorStore() {
    StorePtr store(X509_STORE_new());
    if (!store) return store;
    for (const std::string& path : codeSigningAnchorsPaths()) {
        auto data = readFileContents(path, nullptr, kMaximumAnchorsSize);
        if (!data) continue;
        for (auto& anchor : certificatesFromPEM(data->stringView())) X509_STORE_add_cert(store.get(), anchor.get());
    }
    ERR_clear_error();
    return store;
}

}  // namespace

// What a signature says once it has been checked against its manifest.
struct StaticCode::Signature : RequirementContext {
    // The raw manifest bytes are kept because the signature was verified over them. They are
    // parsed into manifest only by checkValidity() or copySigningInformation().
    Data manifestData;
    VerifiedSignature verified;
    Dictionary entitlementsDictionary;
    Dictionary info;
    std::optional<ResourceManifest> manifest;
    // The answers of the two anchor checks, computed on first use and reused across later
    // requirement evaluations on this Signature. They are mutable because the overrides are const.
    mutable std::optional<bool> platformAnchored, trustedAnchored;

    X509* leaf() const { return verified.signer(); }

    std::string signingIdentifier() const override { return manifest ? manifest->identifier : std::string(); }
    std::optional<std::string> leafSubjectEntry(std::string_view shortName) const override {
        return subjectEntry(leaf(), shortName);
    }
    bool chainEndsAtPlatformAnchor() const override {
        if (!platformAnchored) {
            StorePtr store = platformAnchorStore();
            platformAnchored = store && chainsTo(store.get(), leaf(), verified.carried.get());
        }
        return *platformAnchored;
    }
    bool chainEndsAtTrustedAnchor() const override {
        if (!trustedAnchored) {
            StorePtr store = platformAnchorStore();
            // The trusted check adds the crypto library's default trust locations to the platform
            // anchors, so a chain to either one passes.
            if (store) X509_STORE_set_default_paths(store.get());
            trustedAnchored = store && chainsTo(store.get(), leaf(), verified.carried.get());
        }
        return *trustedAnchored;
    }
    const Dictionary& entitlements() const override { return entitlementsDictionary; }
    const Dictionary& infoDictionary() const override { return info; }
};

StaticCode::StaticCode(std::string path) : path_(std::move(path)) {}
StaticCode::~StaticCode() = default;

int StaticCode::createWithPath(const std::string& path, unsigned flags, std::shared_ptr<StaticCode>* code) {
    if (flags != 0) return CodeSignatureInvalidFlags;
    struct stat status {};
    // Only an existing folder is accepted. stat follows links, so a link to a folder passes too.
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return CodeSignatureStaticCodeNotFound;
    if (code) code->reset(new StaticCode(path));
    return CodeSignatureOK;
}

// Steps 1 and 2 of checkValidity: the signature and the manifest it signs.
int StaticCode::loadSignature(Ref<Error>* errors) {
    auto refuse = [&](int status, std::string detail) {
        if (errors) *errors = codeSignatureError(status, detail);
        return status;
    };
    const CodeSignatureLayout layout(path_);
    const std::string signaturePath = layout.absolute(layout.relativeSignature());
    struct stat status {};
    // lstat doesn't follow links. No entry at the signature path means unsigned, and a link there
    // is refused by the next check rather than read.
    if (::lstat(signaturePath.c_str(), &status) != 0) return refuse(CodeSignatureUnsigned, {});
    if (!S_ISREG(status.st_mode)) return refuse(CodeSignatureSignatureFailed, "the signature is not a file");
    if (static_cast<std::size_t>(status.st_size) > kMaximumSignatureSize)
        return refuse(CodeSignatureSignatureFailed, "the signature is too large");
    Ref<Error> readError;
    auto der = readFileContents(signaturePath, &readError, kMaximumSignatureSize);
    if (!der) return refuse(CodeSignatureSignatureFailed, readError->localizedDescription());
    auto manifestData = readFileContents(layout.absolute(layout.relativeManifest()), &readError,
                                         ResourceManifest::kMaximumSize);
    // A signature whose manifest is gone fails verification instead of reading as unsigned.
    if (!manifestData) return refuse(CodeSignatureSignatureFailed, "the resource manifest can't be read");

    auto signature = std::make_unique<Signature>();
    std::string failure;
    // Verification covers only the manifest bytes. The bundle's files are bound to it later,
    // through the manifest's digests.
    if (verifyDetachedSignature(*der, *manifestData, signature->verified, failure) != CodeSignatureOK)
        return refuse(CodeSignatureSignatureFailed, failure);
    signature->manifestData = std::move(*manifestData);
    // Read without an error: a missing or broken Info.plist leaves info empty, and requirements on
    // its keys then fail.
    signature->info = readDictionary(layout.absolute(layout.relativeInfoPlist()));
    // Stored only after verification succeeds, so a failed load leaves signature_ empty and the
    // next call loads again.
    signature_ = std::move(signature);
    return CodeSignatureOK;
}

int StaticCode::checkValidity(unsigned flags, const Requirement* requirement, Ref<Error>* errors) {
    auto refuse = [&](int status, std::string detail, Dictionary extra = {}) {
        if (errors) *errors = codeSignatureError(status, detail, std::move(extra));
        return status;
    };
    if (flags & ~unsigned{CheckAllArchitectures}) return refuse(CodeSignatureInvalidFlags, {});
    if (!signature_) {
        if (const int status = loadSignature(errors); status != CodeSignatureOK) return status;
    }
    Signature& signature = *signature_;
    Ref<Error> detail;
    // Parsed again on every call, even with a cached signature, replacing whatever an earlier call
    // stored.
    signature.manifest = ResourceManifest::fromData(signature.manifestData, &detail);
    if (!signature.manifest) {
        if (errors) *errors = detail;
        return static_cast<int>(detail->code());
    }

    const CodeSignatureLayout layout(path_);
    // The manifest and signature files can't seal themselves, so they are left out of the walk.
    // The entitlements file is not left out, so adding, removing or editing it shows up as a
    // difference.
    auto found = ResourceManifest::ofBundle(path_, signature.manifest->identifier,
                                            {layout.relativeManifest(), layout.relativeSignature()}, &detail);
    if (!found) {
        if (errors) *errors = detail;
        // ofBundle()'s status is passed through, such as CodeSignatureInvalidSymlink or
        // CodeSignatureBadBundleFormat for items the seal can't hold.
        return static_cast<int>(detail->code());
    }
    const auto differences = ResourceManifest::compare(*signature.manifest, *found);
    if (!differences.empty()) {
        std::string text;
        Dictionary extra;
        auto note = [&](std::string_view label, std::string_view key, const std::vector<std::string>& paths) {
            if (paths.empty()) return;
            Array list;
            for (const auto& path : paths) list.push_back(Value(path));
            extra.set(Value(key), Value(list));
            if (!text.empty()) text += "; ";
            // For added paths {"x", "y", "z"} the text gets "added x and 2 more". Each non-empty
            // list is joined to the text with "; " and is stored whole under its key.
            text += std::string(label) + " " + paths.front() + (paths.size() > 1 ? " and " + std::to_string(paths.size() - 1) + " more" : "");
        };
        note("added", CodeSignatureErrorKey::ResourceAdded, differences.added);
        note("missing", CodeSignatureErrorKey::ResourceMissing, differences.missing);
        note("changed", CodeSignatureErrorKey::ResourceAltered, differences.altered);
        return refuse(CodeSignatureBadResource, text, std::move(extra));
    }

    const std::string entitlementsPath = layout.absolute(layout.relativeEntitlements());
    // Cleared first so entitlements from an earlier call don't survive when the file is now gone.
    signature.entitlementsDictionary = {};
    struct stat status {};
    // The file has already passed the seal. When present it must hold a dictionary; when absent,
    // the code has no entitlements.
    if (::lstat(entitlementsPath.c_str(), &status) == 0) {
        Ref<Error> plistError;
        auto data = readFileContents(entitlementsPath, &plistError, kMaximumPlistSize);
        auto value = data ? PropertyList::fromData(*data, &plistError) : std::nullopt;
        if (!value || !value->dictionary()) return refuse(CodeSignatureResourcesInvalid, "the entitlements are not a dictionary");
        signature.entitlementsDictionary = *value->dictionary();
    }
    // The requirement runs only after the seal holds, so a changed bundle reports
    // CodeSignatureBadResource even under a requirement that would fail.
    if (requirement && !requirement->isSatisfiedBy(signature))
        return refuse(CodeSignatureRequirementFailed, "the code does not satisfy \u201c" + requirement->description() + "\u201d");
    return CodeSignatureOK;
}

// Always returns CodeSignatureOK. Without a verifiable signature, the result holds only the
// format, the Info.plist dictionary and, when it is named, the main executable.
int StaticCode::copySigningInformation(unsigned flags, Dictionary* information) {
    Dictionary result;
    const CodeSignatureLayout layout(path_);
    const Dictionary info = readDictionary(layout.absolute(layout.relativeInfoPlist()));
    result.set(Value(kInfoFormat), Value("bundle"));
    result.set(Value(kInfoPlist), Value(info));
    // The URL is built from CFBundleExecutable under the contents prefix's MacOS folder, whether
    // or not that file exists.
    if (const Value* executable = info.find(std::string_view("CFBundleExecutable")); executable && executable->string())
        result.set(Value(kInfoMainExecutable),
                   Value(URL::fileURLWithPath(layout.absolute(layout.contentsPrefix + "MacOS/" + *executable->string()), false)));
    if (signature_ || loadSignature(nullptr) == CodeSignatureOK) {
        Signature& signature = *signature_;
        if (!signature.manifest) signature.manifest = ResourceManifest::fromData(signature.manifestData);
        if (signature.manifest) {
            result.set(Value(kInfoIdentifier), Value(signature.manifest->identifier));
            const std::string team = signature.leafSubjectEntry("OU").value_or("");
            if (!team.empty()) result.set(Value(kInfoTeamIdentifier), Value(team));
            Array certificates;
            for (auto& cert : signature.verified.certificates) certificates.push_back(Value(derOfCertificate(cert.get())));
            result.set(Value(kInfoCertificates), Value(certificates));
            // "unique" is the SHA-256 of exactly the manifest bytes the signature covers.
            result.set(Value(kInfoUnique), Value(sha256Digest(signature.manifestData)));
            // Read from disk afresh and not checked against the seal here; an absent file gives an
            // empty dictionary.
            Dictionary entitlements = readDictionary(layout.absolute(layout.relativeEntitlements()));
            result.set(Value(kInfoEntitlements), Value(entitlements));
            if (flags & RequirementInformation) {
                // The team clause is added only when the leaf has a non-empty OU, so an identity
                // without one gets a requirement on identifier and anchor alone.
                std::string designated = "identifier \"" + signature.manifest->identifier + "\" and anchor apple generic";
                if (!team.empty()) designated += " and certificate leaf[subject.OU] = \"" + team + "\"";
                std::shared_ptr<const Requirement> compiled;
                // The text is compiled and its description() is stored, so the result is the
                // requirement as the parser renders it. A text that fails to compile adds no key.
                if (Requirement::createWithString(designated, 0, &compiled) == CodeSignatureOK)
                    result.set(Value(kInfoDesignatedRequirement), Value(compiled->description()));
            }
        }
    }
    if (information) *information = std::move(result);
    return CodeSignatureOK;
}

}  // namespace pf
