#pragma once

#include <string>
#include <string_view>

namespace pf {

// Where a bundle's signature lives. The signature folder is "_CodeSignature" inside the
// bundle's Contents folder (or inside the bundle itself for the flat form without one):
//
//   _CodeSignature/CodeResources      the resource manifest (ResourceManifest)
//   _CodeSignature/CodeSignature      the detached CMS signature over the manifest (DER)
//   _CodeSignature/Entitlements.plist the entitlements, when there are any; sealed by the
//                                     manifest like every other file
//
// Only the first two are left out of the manifest (they can't seal themselves).
// Thread rule: an immutable value.
struct CodeSignatureLayout {
    static constexpr std::string_view kFolderName = "_CodeSignature";
    static constexpr std::string_view kManifestName = "CodeResources";
    static constexpr std::string_view kSignatureName = "CodeSignature";
    static constexpr std::string_view kEntitlementsName = "Entitlements.plist";

    explicit CodeSignatureLayout(std::string bundlePath);

    std::string bundlePath;
    std::string contentsPrefix;  // "Contents/" or "" (relative to the bundle)

    std::string relativeFolder() const { return contentsPrefix + std::string(kFolderName); }
    std::string relativeManifest() const { return relativeFolder() + "/" + std::string(kManifestName); }
    std::string relativeSignature() const { return relativeFolder() + "/" + std::string(kSignatureName); }
    std::string relativeEntitlements() const { return relativeFolder() + "/" + std::string(kEntitlementsName); }
    std::string relativeInfoPlist() const { return contentsPrefix + "Info.plist"; }

    std::string absolute(std::string_view relative) const { return bundlePath + "/" + std::string(relative); }
};

}  // namespace pf
