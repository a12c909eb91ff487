/*
 * Opens the store's download page in the desktop's browser. It finds xdg-open on PATH and launches
 * it detached, with the page's absolute URL as the only argument. Each failure is logged and
 * returns false.
 */
#include "SpecificTools/Errors/AFXDesktopClientDownloadPage.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/System/Process.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "SpecificTools/Errors/AFXStoreRedirectURLs.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

constexpr std::string_view kURLOpener = "xdg-open";

// Tries the PATH folders in order and returns the first one holding an executable `name`. Empty
// entries are skipped. An unset or empty PATH falls back to three standard folders. Example: with
// PATH "/a::/b", it checks /a/xdg-open, then /b/xdg-open.
std::optional<std::string> executableOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t end = folders.find(':');
        std::string folder(folders.substr(0, end));
        // When no colon remains, this was the last folder; emptying the view ends the loop.
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

bool afx_openDesktopClientDownloadPage() {
    const pf::URL page = afx_customerURLOnDownloadQuorix();
    // An empty string means no page URL could be formed for the store host, so nothing is
    // launched.
    if (page.absoluteString().empty()) {
        KT_LOG_ERROR("No valid desktop client download page on host %@", AFXStoreWebHostURL());
        return false;
    }
    const std::optional<std::string> opener = executableOnPath(kURLOpener);
    if (!opener) {
        KT_LOG_ERROR("Cannot open %@: %@ is not installed", page, kURLOpener);
        return false;
    }
    pf::Ref<pf::Error> error;
    if (!pf::Process::launchDetached(pf::ProcessLaunch{.executable = *opener, .arguments = {page.absoluteString()}}, &error)) {
        KT_LOG_ERROR("Cannot open %@ with %@: %@", page, *opener, error);
        return false;
    }
    return true;
}
