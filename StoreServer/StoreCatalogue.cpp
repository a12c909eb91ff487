/*
 * Turns the catalogue documents stored as JSON text in StoreDatabase into the JSON answers the
 * store's API sends. Both catalogueJSON and appJSON reread and reparse the documents on every
 * call, so each answer reflects the database at that moment. Every app passes through answeredApp,
 * which fills in what the stored text leaves out: server URLs built from the given base URL,
 * screenshot IDs, and archive sizes. Collections are passed through unchanged. Apart from the
 * database reference and the root folder, nothing is kept between calls.
 */
#include "StoreServer/StoreCatalogue.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "Platform/Foundation/URL.h"
#include "Platform/System/Digest.h"

namespace store {

namespace {

// Resource kinds that answeredApp treats specially; any other kind only has its URL rewritten.
constexpr std::int64_t kScreenshotKind = 1;
constexpr std::int64_t kVendorInstallKind = 4;

nlohmann::json parsed(const std::string& document) {
    // The third argument turns exceptions off, so malformed text gives a discarded value instead
    // of throwing. The contains() checks in answeredApp are false on such a value, so it is left
    // unchanged.
    return nlohmann::json::parse(document, nullptr, false);
}

bool isRootPath(const nlohmann::json& value) {
    return value.is_string() && value.get<std::string>().starts_with("/");
}

std::int64_t kindOf(const nlohmann::json& resource) {
    // A missing or non-integer "kind" reads as 0, which matches neither kind above.
    return resource.contains("kind") && resource["kind"].is_number_integer() ? resource["kind"].get<std::int64_t>() : 0;
}

}  // namespace

StoreCatalogue::StoreCatalogue(StoreDatabase& database, std::string rootDirectory)
    : database_(database), rootDirectory_(std::move(rootDirectory)) {}

namespace {

// The app document as this server answers it (see the header).
nlohmann::json answeredApp(nlohmann::json app, const std::string& baseURL, const std::string& root) {
    // Screenshot IDs are collected across every resource of the app, and every version that lacks
    // its own list gets the whole set.
    std::vector<std::string> screenshotIDs;
    std::map<std::string, std::string> archiveOfVersion;  // version ID -> root path
    if (app.contains("resources") && app["resources"].is_array()) {
        for (nlohmann::json& resource : app["resources"]) {
            if (!resource.is_object() || !resource.contains("url")) continue;
            if (isRootPath(resource["url"])) {
                // The path is captured before the rewrite because the size lookup below needs the
                // root-relative path, not the URL.
                const std::string path = resource["url"].get<std::string>();
                if (kindOf(resource) == kVendorInstallKind && resource.contains("appVersionID") &&
                    resource["appVersionID"].is_string()) {
                    // If two vendor-install resources name the same version, the later one wins.
                    archiveOfVersion[resource["appVersionID"].get<std::string>()] = path;
                }
                resource["url"] = baseURL + pf::URL::percentEncodePath(path);
            }
            if (kindOf(resource) == kScreenshotKind && resource["url"].is_string()) {
                // The ID hashes the URL after rewriting, so for root-path screenshots it depends
                // on baseURL and changes with the server's port.
                screenshotIDs.push_back(pf::sha1HexString(pf::Data::fromString(resource["url"].get<std::string>())));
            }
        }
    }
    if (app.contains("versions") && app["versions"].is_array()) {
        for (nlohmann::json& version : app["versions"]) {
            if (!version.is_object()) continue;
            // The IDs are added only when the key is absent; a list the document already has, even
            // an empty one, is kept.
            if (!version.contains("screenshotResourcesIDs")) version["screenshotResourcesIDs"] = screenshotIDs;
            // A version without a string identifier, or without a matching archive, gets end() and
            // so no size.
            const auto archive = version.contains("identifier") && version["identifier"].is_string()
                                     ? archiveOfVersion.find(version["identifier"].get<std::string>())
                                     : archiveOfVersion.end();
            struct stat info {};
            // The size is added only when it is absent, an archive is known, and stat succeeds on
            // root + path. A missing file leaves "size" out instead of failing the answer.
            if (!version.contains("size") && archive != archiveOfVersion.end() &&
                ::stat((root + archive->second).c_str(), &info) == 0) {
                version["size"] = static_cast<std::int64_t>(info.st_size);
            }
        }
    }
    return app;
}

bool listsApp(const nlohmann::json& collection, std::int64_t appID) {
    // A collection without an integer array under "applicationIDs" lists no app.
    if (!collection.contains("applicationIDs") || !collection["applicationIDs"].is_array()) return false;
    const auto& ids = collection["applicationIDs"];
    return std::any_of(ids.begin(), ids.end(),
                       [appID](const nlohmann::json& id) { return id.is_number_integer() && id.get<std::int64_t>() == appID; });
}

std::string dump(const nlohmann::json& answer) {
    // The output is compact (indent -1) with non-ASCII characters left as they are. Invalid UTF-8
    // is replaced with U+FFFD instead of making dump throw.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string StoreCatalogue::catalogueJSON(const std::string& baseURL) const {
    nlohmann::json apps = nlohmann::json::array();
    // Apps and collections keep the order in which the database returns them.
    for (const std::string& document : database_.catalogueApps()) apps.push_back(answeredApp(parsed(document), baseURL, rootDirectory_));
    nlohmann::json collections = nlohmann::json::array();
    for (const std::string& document : database_.catalogueCollections()) collections.push_back(parsed(document));
    return dump({{"apps", std::move(apps)}, {"collections", std::move(collections)}});
}

std::optional<std::string> StoreCatalogue::appJSON(std::int64_t appID, const std::string& baseURL) const {
    const auto document = database_.catalogueApp(appID);
    // An unknown ID gives nullopt and no collection lookup happens; the caller decides the
    // response.
    if (!document) return std::nullopt;
    nlohmann::json collections = nlohmann::json::array();
    for (const std::string& text : database_.catalogueCollections()) {
        nlohmann::json collection = parsed(text);
        // A collection appears only when its applicationIDs names this app; a collection listing
        // several apps is included whole.
        if (listsApp(collection, appID)) collections.push_back(std::move(collection));
    }
    return dump({{"apps", nlohmann::json::array({answeredApp(parsed(*document), baseURL, rootDirectory_)})},
                 {"collections", std::move(collections)}});
}

}  // namespace store
