#include "Platform/Security/CodeSigningAnchors.h"

#include <cstdlib>

#include "Platform/System/SearchPaths.h"

namespace pf {

std::string codeSigningAnchorsPath() {
    const char* override = std::getenv("QUORIX_CODESIGN_ANCHORS");
    if (override && *override) return override;
    return systemRoot() + "/etc/quorix/code-signing-anchors.pem";
}

}  // namespace pf
