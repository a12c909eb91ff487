/*
 * Tests for the catalogue JSON reader: one test reads a full answer and checks the coded apps,
 * versions, resources and collections, and the other feeds hostile or malformed answers under
 * tight limits. Each refusal is expected to give nullopt plus a wrapping error whose underlying
 * error's text names where the answer went wrong. The tests also pin down two rules: the last of
 * repeated "apps" keys wins, and the text-size limit applies before anything is read.
 */
#include <string>

#include <gtest/gtest.h>

#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"

namespace {

// Two apps: 217 has two versions and one resource of each readable kind (1, 2, 3, 4, 5, 7), and 5
// has only its three required keys, so optional fields can be left out. Version 42 has a
// fractional release date and an explicit null for releaseNotes.
const char* const kCatalogue = R"({
  "apps": [
    {"id": 217, "bundleIdentifier": "com.tidewell.vavorav-quorix", "name": "Tidewell Vavorav",
     "oldNames": ["Vavorav"], "vendorName": "Tidewell", "marketingURL": "https://tidewell.example/vavorav",
     "isBrandNew": true, "collectionIDs": [3],
     "versions": [
       {"identifier": "41", "uiVersion": "4.1", "releaseDate": 1700000000, "minOSVersion": "5.10.0",
        "keywords": ["synth"], "size": 1000},
       {"identifier": "42", "uiVersion": "4.2", "releaseDate": 1710000000.5, "minOSVersion": "6.1.0", "releaseNotes": null}
     ],
     "resources": [
       {"kind": 4, "url": "https://cdn.example.org/217/42.zip", "appVersionID": "42"},
       {"kind": 2, "url": "https://cdn.example.org/217/teaser.zip", "teaserAppVersion": "0.7"},
       {"kind": 7, "url": "https://cdn.example.org/217/icon.png"},
       {"kind": 1, "url": "https://cdn.example.org/217/1.png", "screenshotsServiceIdentifier": "s1"},
       {"kind": 3, "url": "https://cdn.example.org/217/t.patch", "fromTeaserAppVersion": 5, "toTeaserAppVersion": 7},
       {"kind": 5, "url": "https://cdn.example.org/217/u.patch", "fromAppVersionID": "41", "toAppVersionID": "42"}
     ]},
    {"id": 5, "bundleIdentifier": "com.other.app-quorix", "name": "Other"}
  ],
  "collections": [{"id": 3, "name": "Music", "priority": 2, "applicationIDs": [217, 5]}]
})";

TEST(AFXCatalogueJSONTests, ReadsAppsVersionsResourcesAndCollections) {
    pf::Ref<pf::Error> error;
    auto catalogue = AFXCatalogueFromJSONText(kCatalogue, &error);
    ASSERT_TRUE(catalogue) << (error ? error->description() : "");
    // App 217 is the first entry of the answer, so order is expected to follow the JSON array.
    ASSERT_EQ(catalogue->apps.size(), 2u);
    const auto& app = catalogue->apps[0];
    EXPECT_EQ(app->identifier_, 217);
    EXPECT_EQ(app->vendorName_, "Tidewell");
    EXPECT_TRUE(app->isBrandNew_);
    // collectionIDs_ is a set, so the array [3] is compared as a one-member set.
    EXPECT_EQ(app->collectionIDs_, (pf::Set{pf::Value(3)}));
    EXPECT_EQ(app->versions_.size(), 2u);
    // Six resources, one per kind listed in the answer; kind 6 is never accepted inside an app.
    EXPECT_EQ(app->resources_.size(), 6u);
    // latestVersion() is expected to be version 42: the release notes and date checked below are
    // the ones written on "42".
    auto latest = std::dynamic_pointer_cast<AFXCodedAppVersion>(app->latestVersion());
    ASSERT_NE(latest, nullptr);
    // The version JSON carries no app ID, so appID_ 217 must come from the enclosing app.
    EXPECT_EQ(latest->appID_, 217);
    // A JSON null for an optional string reads as nullopt, not as an empty string.
    EXPECT_EQ(latest->releaseNotes_, std::nullopt);
    // Release dates are kept as doubles: the half second of 1710000000.5 survives.
    EXPECT_DOUBLE_EQ(latest->releaseDate_->timeIntervalSince1970(), 1710000000.5);
    // Looks up the kind-4 resource whose appVersionID matches the latest version, "42".
    auto installer = std::dynamic_pointer_cast<AFXCodedVendorInstallResource>(
        AFXVendorInstallResourceForVersion(*latest, app->resources_));
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->appID(), 217);
    auto teaser = std::dynamic_pointer_cast<AFXCodedTeaserInstallResource>(
        AFXLatestTeaserInstallResourceFromResources(app->resources_));
    ASSERT_NE(teaser, nullptr);
    // The teaser installer was given teaserAppVersion "0.7" in the answer, and the test expects it
    // to report 7.
    EXPECT_EQ(teaser->teaserAppVersion(), 7);
    EXPECT_NE(app->iconResource(), nullptr);
    ASSERT_EQ(catalogue->collections.size(), 1u);
    // Both 217 and 5 are listed, and both exist in the answer.
    EXPECT_EQ(catalogue->collections[0]->applicationIDs_.size(), 2u);
}

TEST(AFXCatalogueJSONTests, RefusesHostileAnswersSayingWhere) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    // 2000 nested arrays, matched by 2000 closing brackets, so the text is well formed yet deeper
    // than the reader accepts.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // A case with an empty `says` accepts any underlying message, because find("") always returns
    // 0; those cases only check that a refusal with an underlying error happens.
    const Case cases[] = {
        {"empty", "", ""},
        {"truncated", std::string(kCatalogue).substr(0, 200), ""},
        {"too deep", deep, ""},
        {"not an object", "[1, 2]", "catalogue: not an object"},
        {"no apps", R"({"collections": []})", "catalogue: missing value for key apps"},
        {"apps not an array", R"({"apps": {}})", "catalogue: missing or invalid value for key apps"},
        {"app not an object", R"({"apps": [7]})", "apps[0]: not an object"},
        {"identifier a string", R"({"apps": [{"id": "217", "bundleIdentifier": "b", "name": "n"}]})",
         "apps[0]: missing or invalid value for key id"},
        {"identifier zero", R"({"apps": [{"id": 0, "bundleIdentifier": "b", "name": "n"}]})",
         "apps[0]: missing or invalid value for key id"},
        {"identifier fractional", R"({"apps": [{"id": 2.5, "bundleIdentifier": "b", "name": "n"}]})",
         "apps[0]: missing or invalid value for key id"},
        {"identifier huge", R"({"apps": [{"id": 18446744073709551615, "bundleIdentifier": "b", "name": "n"}]})",
         "apps[0]: missing or invalid value for key id"},
        {"identifier boolean", R"({"apps": [{"id": true, "bundleIdentifier": "b", "name": "n"}]})",
         "apps[0]: missing or invalid value for key id"},
        {"name missing", R"({"apps": [{"id": 1, "bundleIdentifier": "b"}]})", "apps[0]: missing value for key name"},
        {"repeated app",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n"}, {"id": 1, "bundleIdentifier": "c", "name": "m"}]})",
         "apps[1]: app 1 appears twice"},
        {"version without identifier",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "versions": [{"uiVersion": "1"}]}]})",
         "apps[0].versions[0]: missing value for key identifier"},
        {"negative size",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "versions": [{"identifier": "1", "uiVersion": "1", "size": -1}]}]})",
         "apps[0].versions[0]: missing or invalid value for key size"},
        {"keyword not a string",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "versions": [{"identifier": "1", "uiVersion": "1", "keywords": [1]}]}]})",
         "apps[0].versions[0]: missing or invalid value for key keywords"},
        {"unknown kind",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "resources": [{"kind": 8, "url": "https://a.example/x"}]}]})",
         "apps[0].resources[0]: unknown resource kind 8"},
        {"internal update in an app",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "resources": [{"kind": 6, "url": "https://a.example/x"}]}]})",
         "apps[0].resources[0]: unknown resource kind 6"},
        {"file URL",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "resources": [{"kind": 7, "url": "file:///etc/passwd"}]}]})",
         "apps[0].resources[0]: missing or invalid value for key url"},
        {"installer without version",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n", "resources": [{"kind": 4, "url": "https://a.example/x"}]}]})",
         "apps[0].resources[0]: missing value for key appVersionID"},
        {"collection without id", R"({"apps": [], "collections": [{"name": "x"}]})",
         "collections[0]: missing value for key id"},
        {"too many apps", R"({"apps": [{}, {}, {}, {}]})", "catalogue: more than 3 entries for key apps"},
        // Apps are read while the text is: a fault of the text or of the catalogue's own keys
        // is still the one named, as when the answer is read whole.
        {"bad app, then bad text", R"({"apps": [7], "collections": [})", ""},
        {"bad app, bad collections", R"({"apps": [7], "collections": 5})",
         "catalogue: missing or invalid value for key collections"},
        {"bad app in the later of two apps keys",
         R"({"apps": [{"id": 1, "bundleIdentifier": "b", "name": "n"}], "apps": [{"id": 2}]})",
         "apps[0]: missing value for key bundleIdentifier"},
    };
    // maximumApps = 3 holds for every case, so the four empty objects of "too many apps" are
    // refused on their count before any of them is read.
    AFXCatalogueJSONLimits limits;
    limits.maximumApps = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Ref<pf::Error> error;
        // Each case must fail and must fill the out-parameter.
        EXPECT_FALSE(AFXCatalogueFromJSONText(c.text, &error, limits));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -401540);  // server response parsing
        // The location message is in the underlying error, not in the outer one.
        const auto underlying = error->userInfo()[pf::ErrorKey::UnderlyingError].objectAs<pf::Error>();
        ASSERT_NE(underlying, nullptr) << error->description();
        EXPECT_NE(underlying->localizedDescription().find(c.says), std::string::npos) << underlying->localizedDescription();
    }
    // A repeated "apps" key: its last array is the catalogue's.
    const auto repeated = AFXCatalogueFromJSONText(
        R"({"apps": [7, 8], "apps": [{"id": 2, "bundleIdentifier": "b", "name": "n"}]})", nullptr, limits);
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->apps.size(), 1u);
    EXPECT_EQ(repeated->apps[0]->identifier_, 2);

    // The text {"apps": []} is 12 bytes, more than 10, so it is refused even though it is a valid,
    // empty catalogue.
    limits.maximumTextSize = 10;
    pf::Ref<pf::Error> error;
    EXPECT_FALSE(AFXCatalogueFromJSONText(R"({"apps": []})", &error, limits));
    // Only the presence of an error is checked here, not its underlying message.
    ASSERT_NE(error, nullptr);
}

}  // namespace
