// Feeds arbitrary text to the URL parser and every accepted URL through the accessors and
// editing operations: none may throw or crash, and their results must keep the URL's own
// promises (a URL's text parses again; deleting the extension removes exactly the dot and
// the extension from the path; percent encoding of a path decodes back to it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void exercise(const pf::URL& url) {
    check(pf::URL::fromString(url.absoluteString()).has_value() || url.absoluteString().empty());
    (void)url.scheme(), (void)url.host(), (void)url.port(), (void)url.user(), (void)url.query(), (void)url.fragment();
    const std::string path = url.path();
    (void)url.hasDirectoryPath(), (void)url.isFileURL(), (void)url.lastPathComponent();
    const std::string extension = url.pathExtension();
    const pf::URL withoutExtension = url.byDeletingPathExtension();
    if (extension.empty()) check(withoutExtension == url);
    else check(withoutExtension.path().size() == path.size() - extension.size() - 1);
    (void)url.byDeletingLastPathComponent();
    (void)url.byAppendingPathComponent(extension, true);
    (void)url.byAppendingPathExtension(path);
    check(pf::URL::percentDecode(pf::URL::percentEncodePath(path)) == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = pf::URL::fromString(text)) exercise(*url);
    if (text.find('\0') == std::string_view::npos) exercise(pf::URL::fileURLWithPath(text, size % 2 == 1));
    return 0;
}
