#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"

inline constexpr std::string_view AFXCatalogueJSONErrorDomain = "com.quorix.CatalogueJSONErrorDomain";
inline constexpr std::int64_t AFXCatalogueJSONErrorInvalid = 1;

// The store's catalogue answer, read into coded objects.
struct AFXCatalogue {
    std::vector<pf::Ref<AFXCodedApp>> apps;
    std::vector<pf::Ref<AFXCodedAppCollection>> collections;
};

// Limits that keep a hostile answer from taking the machine's memory.
struct AFXCatalogueJSONLimits {
    std::size_t maximumTextSize = 64u << 20;
    std::size_t maximumApps = 100'000;
    std::size_t maximumCollections = 10'000;
    std::size_t maximumEntriesPerApp = 10'000;  // versions, resources, names, identifiers each
};

// Reads the store's catalogue answer:
//   {"apps": [{"id": 217, "bundleIdentifier": "…", "name": "…", "oldNames": ["…"], "tagLine",
//              "marketingDescription", "ctaDescription", "vendorName", "marketingURL",
//              "isBrandNew": false, "collectionIDs": [3],
//              "versions": [{"identifier": "42", "uiVersion": "4.2", "releaseDate": <unix time>,
//                            "releaseNotes", "minOSVersion": "6.1.0", "maxOSVersion",
//                            "libquorixVersion", "screenshotResourcesIDs": [], "keywords": [],
//                            "size": 1234}],
//              "resources": [{"kind": 4, "url": "https://…", "appVersionID": "42"}, …]}],
//    "collections": [{"id": 3, "name": "…", "priority": 1, "localizedName": "…",
//                     "applicationIDs": [217]}]}
// Resource kinds and their fields: 1 screenshot (screenshotsServiceIdentifier), 2 teaser
// installer (teaserAppVersion, a string), 3 teaser update (fromTeaserAppVersion,
// toTeaserAppVersion), 4 vendor installer (appVersionID), 5 vendor update (fromAppVersionID,
// toAppVersionID), 7 icon. Identifiers are positive integers, URLs are http(s), and every
// field has its type. Anything else (malformed JSON, a wrong type, a missing field, an
// unknown kind, a repeated app, a limit passed) gives nullopt and the server-response
// parsing error of operation "catalog", whose underlying error (AFXCatalogueJSONErrorDomain)
// says where: "apps[3].versions[0]: missing or invalid value for key identifier".
//
// Thread rule: stateless; safe from any thread.
std::optional<AFXCatalogue> AFXCatalogueFromJSONText(std::string_view text, pf::Ref<pf::Error>* error = nullptr,
                                                     const AFXCatalogueJSONLimits& limits = {});
