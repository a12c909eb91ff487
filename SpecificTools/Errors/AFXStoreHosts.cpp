/*
 * Resolves the store's web host from two environment variables, then from the build-time default,
 * accepting only HTTPS URLs that have a host.
 */
#include "SpecificTools/Errors/AFXStoreHosts.h"

#include <cstdlib>
#include <optional>
#include <string>

#ifndef QX_DOWNLOAD_HOST
#define QX_DOWNLOAD_HOST "https://127.0.0.1:8443"
#endif

namespace {

std::optional<pf::URL> httpsHost(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string host = text;
    while (!host.empty() && host.back() == '/') host.pop_back();
    // Trailing slashes are stripped and exactly one is added, so a value with two trailing slashes
    // and one with none both end in a single slash.
    std::optional<pf::URL> url = pf::URL::fromString(host + "/");
    if (!url || url->scheme() != "https" || url->host().empty()) return std::nullopt;
    return url;
}

}  // namespace

pf::URL AFXStoreWebHostURL() {
    for (const char* variable : {"QUORIX_STORE_HOST", "QUORIX_DOWNLOAD_HOST"}) {
        if (auto url = httpsHost(std::getenv(variable))) return *url;
    }
    if (auto url = httpsHost(QX_DOWNLOAD_HOST)) return *url;
    // Reached only when the build-time default itself is not an acceptable HTTPS host.
    return *pf::URL::fromString("https://127.0.0.1:8443/");
}

pf::URL AFXDeveloperServicesUpdateHostURL() {
    return AFXStoreWebHostURL();
}
