/*
 * Signs a bundle in place. signBundle checks the bundle, takes its identifier from the options or
 * its Info.plist, and renders the entitlements. It then has ResourceManifest seal the bundle's
 * files, adds the entitlements entry, serialises the manifest and signs it with detachedSignature
 * into a DER CMS blob. Only then does it write the entitlements (or remove an old file), the
 * manifest and finally the signature into the _CodeSignature folder.
 */
#include "Platform/Security/CodeSigner.h"

#include <sys/stat.h>

#include <algorithm>

#include "Platform/Security/CodeSignatureLayout.h"
#include "Platform/Security/CodeSigningError.h"
#include "Platform/Security/ResourceManifest.h"
#include "Platform/Security/internal/OpenSSLHandles.h"
#include "Platform/System/Digest.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SystemError.h"

namespace pf {

using namespace security;

namespace {

// The key and the certificates come from the identity's one PEM text; the first certificate is the
// signer and the others go into the chain carried in the signature.
std::optional<Data> detachedSignature(const Data& content, const SigningIdentity& identity, Ref<Error>* error) {
    auto fail = [&](const char* what) -> std::optional<Data> {
        if (error) *error = codeSigningError(CodeSigningCryptoFailed, std::string(what) + ": " + openSSLReason());
        return std::nullopt;
    };
    KeyPtr key = privateKeyFromPEM(identity.pem());
    auto certificates = certificatesFromPEM(identity.pem());
    if (!key || certificates.empty()) return fail("The identity can't be read");
    CertificateStackPtr chain(sk_X509_new_null());
    if (!chain) return fail("Out of memory");
    for (std::size_t i = 1; i < certificates.size(); ++i) {
        if (!sk_X509_push(chain.get(), certificates[i].get())) return fail("Out of memory");
        // Released only after a successful push, so each certificate has exactly one owner whether
        // or not the loop fails.
        certificates[i].release();  // now owned by the stack
    }
    BIOPtr input = memoryBIO(content.stringView());
    // Binary keeps the manifest bytes unchanged, detached leaves them out of the signature, and no
    // S/MIME capabilities attribute is added.
    CMSPtr cms(input ? CMS_sign(certificates.front().get(), key.get(), chain.get(), input.get(),
                                CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP)
                     : nullptr);
    if (!cms) return fail("The manifest could not be signed");
    unsigned char* der = nullptr;
    // With a null pointer the encoder allocates the buffer; it is copied into Data and then freed
    // with OPENSSL_free.
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) return fail("The signature could not be encoded");
    Data signature(der, static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return signature;
}

}  // namespace

bool CodeSigner::signBundle(const std::string& bundlePath, const SigningIdentity& identity, const Options& options,
                            Ref<Error>* error) {
    bool isDirectory = false;
    if (!FileManager::fileExists(bundlePath, &isDirectory) || !isDirectory)
        return reportError(error, codeSigningError(CodeSigningInvalidBundle, "There is no bundle at " + bundlePath));
    const CodeSignatureLayout layout(bundlePath);
    // An identifier given in the options wins over the Info.plist.
    std::string identifier = options.identifier;
    if (identifier.empty()) {
        auto info = PropertyList::readFile(layout.absolute(layout.relativeInfoPlist()));
        const Value* found = info && info->dictionary() ? info->dictionary()->find(std::string_view("CFBundleIdentifier")) : nullptr;
        if (found && found->string()) identifier = *found->string();
    }
    if (identifier.empty())
        return reportError(error, codeSigningError(CodeSigningInvalidBundle,
                                                   "The bundle has no identifier (CFBundleIdentifier in its Info.plist)"));

    const std::string folder = layout.absolute(layout.relativeFolder());
    struct stat status {};
    // lstat, so a link or file named _CodeSignature is refused; an absent folder is fine, since it
    // is made later.
    if (::lstat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        return reportError(error, codeSigningError(CodeSigningInvalidBundle, folder + " is not a folder"));
    std::optional<Data> entitlements;
    if (options.entitlements) {
        Ref<Error> plistError;
        entitlements = PropertyList::toData(Value(*options.entitlements), PropertyList::Format::XML, &plistError);
        if (!entitlements)
            return reportError(error, codeSigningError(CodeSigningInvalidEntitlements,
                                                       "The entitlements can't be written: " +
                                                           plistError->localizedDescription()));
    }

    // Everything is sealed and signed before anything in the bundle changes, so a signing
    // that fails leaves the bundle (and its earlier signature) as it was. The entitlements
    // are sealed from the bytes about to be written.
    const std::string entitlementsPath = layout.relativeEntitlements();
    // The entitlements file is left out of the scan either way: the bytes on disk may be old, and
    // the entry added below is what gets sealed.
    auto manifest = ResourceManifest::ofBundle(
        bundlePath, identifier, {layout.relativeManifest(), layout.relativeSignature(), entitlementsPath}, error,
        options.threads);
    if (!manifest) return false;
    if (entitlements) {
        ResourceManifest::Entry entry;
        entry.path = entitlementsPath;
        entry.size = entitlements->size();
        entry.digest = sha256HexString(*entitlements);
        // Inserted at its place in path order, keeping the entries sorted as the binary search
        // assumes.
        auto at = std::lower_bound(manifest->entries.begin(), manifest->entries.end(), entry,
                                   [](const auto& a, const auto& b) { return a.path < b.path; });
        manifest->entries.insert(at, std::move(entry));
    }
    const Data manifestData = manifest->toData();
    auto signature = detachedSignature(manifestData, identity, error);
    if (!signature || !FileManager::createDirectory(folder, true, error)) return false;
    const std::string entitlementsFile = layout.absolute(entitlementsPath);
    if (entitlements) {
        if (!writeFileAtomically(entitlementsFile, *entitlements, error)) return false;
    } else if (FileManager::itemExists(entitlementsFile) && !FileManager::removeItem(entitlementsFile, error)) {
        return false;
    }
    // The signature is written last, after the manifest it signs.
    return writeFileAtomically(layout.absolute(layout.relativeManifest()), manifestData, error) &&
           writeFileAtomically(layout.absolute(layout.relativeSignature()), *signature, error);
}

}  // namespace pf
