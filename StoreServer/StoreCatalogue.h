#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "StoreServer/StoreDatabase.h"

namespace store {

// The store's catalogue answers, made from the catalogue documents of the database (seeded
// from Fixtures/catalogue.json) in the shape the client reads (AFXCatalogueFromJSONText):
//   {"apps": [{"id": 217, …, "versions": [{"identifier": "42", …, "size": n,
//              "screenshotResourcesIDs": ["<sha1>", …]}], "resources": [{"kind": 4,
//              "url": "https://host:port/apps/217/versions/42/Tidewell%20Vavorav.zip",
//              "appVersionID": "42"}, …]}],
//    "collections": [{"id": 3, …, "applicationIDs": [217, 218]}]}
// What the documents leave to the server is filled in per answer: resource URLs written as
// paths of the store root ("/apps/217/icon.png") become URLs of this server; a version
// without a size gets its vendor archive's size in the root; a version without screenshot
// IDs gets the identifiers of the app's screenshots (the SHA-1 of their URLs).
// Thread rule: thread-safe (the database is; the rest is immutable).
class StoreCatalogue {
public:
    StoreCatalogue(StoreDatabase& database, std::string rootDirectory);

    // Every app and collection.
    std::string catalogueJSON(const std::string& baseURL) const;
    // One app with the collections it belongs to; nullopt when the store has no such app.
    std::optional<std::string> appJSON(std::int64_t appID, const std::string& baseURL) const;

private:
    StoreDatabase& database_;
    const std::string rootDirectory_;
};

}  // namespace store
