#include "Platform/Security/CodeSignatureLayout.h"

#include <sys/stat.h>

namespace pf {

CodeSignatureLayout::CodeSignatureLayout(std::string path) : bundlePath(std::move(path)) {
    while (bundlePath.size() > 1 && bundlePath.back() == '/') bundlePath.pop_back();
    struct stat status {};
    // A "Contents" link is not followed: such a bundle is treated as flat, and the link
    // is then sealed as a link like any other.
    if (::lstat((bundlePath + "/Contents").c_str(), &status) == 0 && S_ISDIR(status.st_mode)) contentsPrefix = "Contents/";
}

}  // namespace pf
