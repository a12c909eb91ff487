#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"

// The store's redirect pages: pages on the store's web host (AFXStoreWebHostURL) whose
// query tells the store who asks. Every one carries "product"=Quorix, "os" (the system
// version) and "lang" (up to three preferred languages, joined by ","), then, in the
// desktop client (or a program without bundle identifier), "version", elsewhere
// "vendorAppName" (the program's bundle name); callers may add items of their own (the
// customer's context, see AFXStoreURLs). The download page of the desktop client is built
// here, below the error catalogue whose recoveries open it.
// Thread rule: stateless free functions, callable from any thread.

using AFXURLArguments = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view AFXURLVersionOfDesktopClient = "1.9.8";

// "name=value&…" in order, names and values percent-encoded with the query character set.
std::string afx_queryStringWithItems(const AFXURLArguments& items);
// The URL with the items appended to its query (before any fragment); none when the
// result is no URL.
std::optional<pf::URL> afx_URLByAppendingQueryItems(const pf::URL& url,
                                                    const AFXURLArguments& items);
// The items that say who asks, for the given program.
AFXURLArguments afx_redirectContextItems(const pf::Bundle& program);
// The URL of the string with the context items of `program` and then `extraItems` added to
// its query. None when the string is no URL.
std::optional<pf::URL> afx_redirectURLForURLString(std::string_view URLString,
                                                   const AFXURLArguments& extraItems,
                                                   const pf::Bundle& program);
// The page at `path` (which may carry a query of its own) on the store's web host, for the
// running program.
pf::URL afx_storeRedirectPageURL(std::string_view path, const AFXURLArguments& extraItems = {});

// The page from which the user downloads the desktop client: "download-desktop-client".
pf::URL afx_customerURLOnDownloadQuorix();
