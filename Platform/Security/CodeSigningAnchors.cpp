/*
 * Lists the files holding code-signing anchors. The machine's file comes from an environment
 * override, or else a fixed path under the system root. When the running program is a bundle that
 * ships its own copy in its resources, that copy is listed ahead of the machine's file.
 */
#include "Platform/Security/CodeSigningAnchors.h"

#include <cstdlib>

#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"

namespace pf {

std::string codeSigningAnchorsPath() {
    const char* override = std::getenv("QUORIX_CODESIGN_ANCHORS");
    if (override && *override)
        return override;
    return systemRoot() + "/etc/quorix/code-signing-anchors.pem";
}

std::vector<std::string> codeSigningAnchorsPaths() {
    std::vector<std::string> paths;
    const Ref<Bundle> program = Bundle::mainBundle();
    // A program without a bundle, or with a bundle-less one, has no resource path, so only the
    // machine's file is listed.
    const std::optional<std::string> resources =
        program && !program->isBundleLess() ? program->resourcePath() : std::nullopt;
    if (resources) {
        const std::string bundled = *resources + "/" + kBundledCodeSigningAnchorsName;
        if (FileManager::fileExists(bundled))
            paths.push_back(bundled);
    }
    paths.push_back(codeSigningAnchorsPath());
    return paths;
}

}  // namespace pf
