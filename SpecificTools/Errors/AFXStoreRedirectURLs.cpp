/*
 * Builds store redirect URLs. afx_storeRedirectPageURL joins a path to the web host, and
 * afx_redirectURLForURLString parses the result. It then appends the who-asks items from
 * afx_redirectContextItems, followed by the caller's. afx_URLByAppendingQueryItems encodes them
 * through afx_queryStringWithItems into the query, ahead of any fragment.
 */
#include "SpecificTools/Errors/AFXStoreRedirectURLs.h"

#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "SpecificTools/Errors/AFXURLQueryEncoding.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

namespace {

constexpr std::string_view kDesktopClientBundlePrefix = "com.quorix.DesktopClient";

// Prefers the bundle's name, then the executable's file name, then "unknown", so vendorAppName
// always gets a value.
std::string programBundleName(const pf::Bundle& program) {
    if (auto name = program.stringForInfoDictionaryKey("CFBundleName"))
        return *name;
    if (auto executable = program.executablePath())
        return pf::URL::fileURLWithPath(*executable).lastPathComponent();
    return "unknown";
}

}  // namespace

std::string afx_queryStringWithItems(const AFXURLArguments& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty())
            query += '&';
        query += afx_percentEncodeQueryValue(name) + "=" + afx_percentEncodeQueryValue(value);
    }
    return query;
}

std::optional<pf::URL> afx_URLByAppendingQueryItems(const pf::URL& url,
                                                    const AFXURLArguments& items) {
    // With no items the URL comes back untouched, without a "?" being added.
    if (items.empty())
        return url;
    std::string text = url.absoluteString();
    std::string fragment;
    // The fragment is cut off and re-appended last, since query items must come before it.
    if (const std::size_t hash = text.find('#'); hash != std::string::npos) {
        fragment = text.substr(hash);
        text.erase(hash);
    }
    // The separator depends on the current query: a non-empty one gives "&", an empty one (a bare
    // trailing "?") gives nothing, and none gives "?". For example, "p?a=1#f" plus b=2 becomes
    // "p?a=1&b=2#f".
    text += url.query() && !url.query()->empty() ? "&" : (url.query() ? "" : "?");
    text += afx_queryStringWithItems(items);
    return pf::URL::fromString(text + fragment);
}

AFXURLArguments afx_redirectContextItems(const pf::Bundle& program) {
    AFXURLArguments items{{"product", "Quorix"}, {"os", KTSystemInfo::OSVersion()}};
    std::string languages;
    for (const auto& language : KTSystemInfo::preferredLocales(3)) {
        if (!languages.empty())
            languages += ',';
        languages += language;
    }
    items.emplace_back("lang", languages);
    const std::optional<std::string> identifier = program.bundleIdentifier();
    // A program without a bundle identifier is treated as the desktop client and gets the version
    // item.
    if (!identifier || identifier->starts_with(kDesktopClientBundlePrefix)) {
        items.emplace_back("version", std::string(AFXURLVersionOfDesktopClient));
    } else {
        items.emplace_back("vendorAppName", programBundleName(program));
    }
    return items;
}

std::optional<pf::URL> afx_redirectURLForURLString(std::string_view URLString,
                                                   const AFXURLArguments& extraItems,
                                                   const pf::Bundle& program) {
    const std::optional<pf::URL> url = pf::URL::fromString(URLString);
    if (!url)
        return std::nullopt;
    AFXURLArguments items = afx_redirectContextItems(program);
    // Caller items follow the context items, and duplicate names are not merged.
    items.insert(items.end(), extraItems.begin(), extraItems.end());
    return afx_URLByAppendingQueryItems(*url, items);
}

pf::URL afx_storeRedirectPageURL(std::string_view path, const AFXURLArguments& extraItems) {
    // The web host URL ends in a slash, so the path is joined without one.
    const std::string page = AFXStoreWebHostURL().absoluteString() + std::string(path);
    // An unparseable page yields an empty URL rather than none.
    return afx_redirectURLForURLString(page, extraItems, *pf::Bundle::mainBundle())
        .value_or(pf::URL());
}

pf::URL afx_customerURLOnDownloadQuorix() {
    return afx_storeRedirectPageURL("download-desktop-client");
}
