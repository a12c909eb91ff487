/*
 * Tests the catalogue rules for apps, versions and resources. Version choice (first, latest,
 * latest major) and OS-based picking are run over every order a set could hand the versions out,
 * so a result that hangs on iteration order fails. The other tests cover identity, resource
 * identifiers and kind names, exact-version installer lookup, teaser and internal-update helpers,
 * and a keyed-archive round trip. The helpers fill coded objects straight through their public
 * members. Apps always get identifier 217, which is also makeVersion's default appID, so versions
 * and resources made against an app carry the same app ID.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Catalogue/AFXApp.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"

namespace {

struct VersionSpec {
    std::string identifier;
    std::string uiVersion;
    // An empty minOSVersion and a zero releaseDate both mean "leave the member unset" in
    // makeVersion, so cases can have versions with no minimum OS or no date.
    std::string minOSVersion = {};
    double releaseDate = 0;  // 0: none
};

// Only non-empty or non-zero optional values are written. An unset member is therefore distinct
// from an empty string or a zero date for the code under test.
pf::Ref<AFXCodedAppVersion> makeVersion(const VersionSpec& spec, std::int64_t appID = 217) {
    auto version = AFXCodedAppVersion::make();
    version->appID_ = appID;
    version->identifier_ = spec.identifier;
    version->uiVersion_ = spec.uiVersion;
    if (!spec.minOSVersion.empty()) version->minOSVersion_ = spec.minOSVersion;
    if (spec.releaseDate != 0) version->releaseDate_ = pf::Date(spec.releaseDate);
    return version;
}

// The app with its versions inserted in the given order (a set keeps insertion order).
pf::Ref<AFXCodedApp> makeApp(const std::vector<VersionSpec>& versions) {
    auto app = AFXCodedApp::make();
    app->identifier_ = 217;
    app->bundleIdentifier_ = "com.tidewell.vavorav-quorix";
    // Each version is wrapped in a pf::Value before it goes into the set, since versions_ is a
    // relationship set of objects.
    for (const auto& spec : versions) app->versions_.insert(pf::Value(makeVersion(spec)));
    return app;
}

std::string identifierOf(const pf::Ref<pf::Object>& version) {
    // A null version maps to "(none)", so one string comparison covers both "picked this one" and
    // "picked nothing". The identifier is read by key, so any object kind that answers
    // "identifier" works.
    return version ? std::string(version->valueForKey("identifier").stringView()) : "(none)";
}

// Every order in which a set could hand out the versions.
std::vector<std::vector<VersionSpec>> everyOrder(std::vector<VersionSpec> versions) {
    // Starting from sorted indices 0..n-1, next_permutation visits all n! arrangements, for
    // example 6 for three versions. With no versions the do-while still runs once, giving a single
    // empty order, so empty cases are still exercised.
    std::vector<std::size_t> order(versions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::vector<VersionSpec>> orders;
    do {
        std::vector<VersionSpec> arranged;
        for (std::size_t i : order) arranged.push_back(versions[i]);
        orders.push_back(std::move(arranged));
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

// kMarch is earlier than kMay, and both are seconds since the Unix epoch. Cases use them to give
// versions equal or different release dates.
constexpr double kMarch = 1709251200;  // 2024-03-01
constexpr double kMay = 1714521600;    // 2024-05-01

TEST(AFXCatalogueTests, VersionChoicesFollowOneOrderWhateverTheSetOrder) {
    struct Case {
        const char* name;
        std::vector<VersionSpec> versions;
        std::string first, latest, latestMajor;
    };
    const std::vector<Case> cases{
        {"identifier and UI version agree", {{"9", "1.9"}, {"10", "2.0"}}, "9", "10", "10"},
        {"UI version disagrees: the identifier decides", {{"9", "1.9"}, {"10", "1.0"}}, "9", "10", "9"},
        {"same identifier: the UI version decides", {{"5", "1.5"}, {"5", "1.6"}}, "5", "5", "5"},
        {"earliest release of the highest major line",
         {{"30", "3.0", "", kMarch}, {"31", "3.1", "", kMay}, {"29", "2.9", "", kMarch}}, "29", "31", "30"},
        {"equal release dates go to the smaller version",
         {{"41", "4.1", "", kMay}, {"40", "4.0", "", kMay}, {"42", "4.2", "", 0}}, "40", "42", "40"},
        {"one version", {{"1", "1.0"}}, "1", "1", "1"},
    };
    for (const auto& c : cases) {
        for (const auto& order : everyOrder(c.versions)) {
            auto app = makeApp(order);
            std::string walked;
            // Records the walk order in the trace, so a failure names the exact permutation that
            // broke it.
            for (const auto& v : order) walked += v.identifier + " ";
            SCOPED_TRACE(std::string(c.name) + ", walked " + walked);
            EXPECT_EQ(identifierOf(AFXAppFirstVersion(*app)), c.first);
            EXPECT_EQ(identifierOf(AFXAppLatestVersion(*app)), c.latest);
            EXPECT_EQ(identifierOf(AFXAppLatestMajorVersion(*app)), c.latestMajor);
        }
    }
    // An app with no versions gives null for latest and latest major.
    EXPECT_EQ(AFXAppLatestVersion(*makeApp({})), nullptr);
    EXPECT_EQ(AFXAppLatestMajorVersion(*makeApp({})), nullptr);
}

TEST(AFXCatalogueTests, PicksTheNewestVersionTheSystemSupports) {
    struct Case {
        const char* name;
        std::vector<VersionSpec> versions;
        std::string osVersion;
        std::string picked;          // "(none)": nothing fits
        std::string errorMentions;   // in the error's description when nothing fits
    };
    const std::vector<Case> cases{
        {"an older version fits", {{"20", "2.0", "10.14"}, {"12", "1.2", "10.12"}}, "10.13", "12", ""},
        {"none fits: the newest one's error", {{"20", "2.0", "10.14.2"}, {"12", "1.2", "10.14"}}, "10.13", "(none)",
         "10.14.2"},
        {"newest fits", {{"20", "2.0", "6.1.0"}, {"12", "1.2", "5.10.0"}}, "6.18.44", "20", ""},
        {"no minimum", {{"3", "0.3"}, {"2", "0.2", "9.0"}}, "6.1.0", "3", ""},
        {"kernel scale: 6.10 is above 6.9", {{"8", "0.8", "6.10.0"}, {"7", "0.7", "6.9.0"}}, "6.10.1", "8", ""},
        {"no versions", {}, "6.1.0", "(none)", ""},
    };
    for (const auto& c : cases) {
        for (const auto& order : everyOrder(c.versions)) {
            SCOPED_TRACE(c.name);
            // The error is pre-seeded with a stale value, so the test proves the call overwrites
            // it: null when something fits or nothing exists, and a fresh error otherwise.
            pf::Ref<pf::Error> error = pf::Error::make("stale", 1);
            auto picked = AFXPickAppVersionForOSVersion(*makeApp(order), c.osVersion, &error);
            EXPECT_EQ(identifierOf(picked), c.picked);
            if (!c.errorMentions.empty()) {
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->code(), -401044);
                // When nothing fits, the message must name the newest version's minimum followed
                // by "or later". In the second case that is 10.14.2, not the older version's
                // 10.14.
                EXPECT_NE(error->localizedDescription().find(c.errorMentions + " or later"), std::string::npos)
                    << error->localizedDescription();
            } else {
                EXPECT_EQ(error, nullptr);
            }
        }
    }
}

// Two apps whose names and bundle identifiers differ but whose identifier is the same must be
// equal, hash alike and find each other in a set.
TEST(AFXCatalogueTests, AnAppIsItsIdentifierForEqualityAndHash) {
    auto app = makeApp({{"1", "1.0"}});
    auto renamed = makeApp({{"2", "2.0"}});
    app->name_ = "Tidewell Vavorav";
    renamed->name_ = "Vavorav";
    renamed->bundleIdentifier_ = "com.tidewell.renamed-quorix";
    EXPECT_TRUE(app->isEqual(*renamed));
    EXPECT_EQ(app->hash(), renamed->hash());
    pf::Set apps{pf::Value(app)};
    // The set lookup only succeeds because hash and isEqual both go by identifier alone.
    EXPECT_TRUE(apps.contains(pf::Value(renamed)));
    renamed->identifier_ = 218;
    EXPECT_FALSE(app->isEqual(*renamed));
    // A version object is never equal to an app, even though it also has an identifier.
    EXPECT_FALSE(app->isEqual(*makeVersion({"1", "1.0"})));
    // The teaser bundle identifier is a fixed prefix followed by the app's bundle identifier, with
    // its dots turned into hyphens.
    EXPECT_EQ(app->teaserBundleIdentifier(), "com.quorix.teaser.com-tidewell-vavorav-quorix");
}

// A resource's identifier is derived from its download URL, so the expected hex strings are fixed
// for this URL. The icon and installer values differ for the same URL.
TEST(AFXCatalogueTests, ResourceIdentifiersAreTheSHA1OfWhereTheyComeFrom) {
    const auto url = *pf::URL::fromString("https://cdn.example.org/apps/217/Vavorav.zip");
    auto app = makeApp({});
    auto icon = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(url, *app);
    EXPECT_EQ(icon->identifier(), "6997b9a934c8236e5e606a43fdee77885c79e102");
    EXPECT_EQ(icon->appID(), 217);
    EXPECT_EQ(icon->downloadURL(), url);
    // A freshly made resource starts with the missing status.
    EXPECT_TRUE(icon->status()->isMemberOfClass(AFXResourceMissingStatus::staticClass()));

    auto installer = AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(url, *app, "4.2.0");
    EXPECT_EQ(installer->identifier(), "d61fd78460ca73c707000c322429997834e5f8fe");
    EXPECT_EQ(installer->appVersionID(), "4.2.0");
    auto teaser = AFXCodedTeaserInstallResource::resourceWithDownloadURLTeaserAppVersion(url, *app, "4.2.0");
    // A teaser installer and a vendor installer with the same URL and version string get the same
    // identifier.
    EXPECT_EQ(teaser->identifier(), installer->identifier());
    EXPECT_EQ(teaser->appVersion(), "4.2.0");

    // The status is no part of who a resource is; the same URL makes the same resource.
    auto again = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(url, *app);
    again->setStatus(AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/tmp/icon.png")));
    EXPECT_EQ(again->identifier(), icon->identifier());
    EXPECT_TRUE(again->isEqual(*icon));
    EXPECT_EQ(again->hash(), icon->hash());
    // Equality goes by identifier, whatever the kind.
    EXPECT_TRUE(AFXCodedResource::resourceWithDownloadURL<AFXCodedScreenshotResource>(url)->isEqual(*icon));
}

// Kind 0 has a description but no statsd ID. Kinds outside 0..7, such as 8 and -1, have neither.
TEST(AFXCatalogueTests, KindNames) {
    struct Case {
        std::int64_t kind;
        const char* description;
        const char* statsdID;
    };
    const Case cases[] = {{0, "undefined", nullptr},         {1, "screenshot", "screenshot"},
                          {2, "teaserAppInstall", "teaser_app"}, {3, "teaserAppUpdate", "teaser_app_update"},
                          {4, "vendorAppInstall", "vendor_app"}, {5, "vendorAppUpdate", "vendor_app_update"},
                          {6, "internalAppUpdate", "internal_update"}, {7, "appIcon", "app_icon"},
                          {8, nullptr, nullptr},                 {-1, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto description = AFXResourceKindGetDescription(c.kind);
        const auto statsdID = AFXResourceKindGetStatsdID(c.kind);
        EXPECT_EQ(description.has_value(), c.description != nullptr);
        if (c.description) {
            EXPECT_EQ(*description, c.description);
        }
        EXPECT_EQ(statsdID.has_value(), c.statsdID != nullptr);
        if (c.statsdID) {
            EXPECT_EQ(*statsdID, c.statsdID);
        }
    }
    auto app = makeApp({});
    const auto url = *pf::URL::fromString("https://cdn.example.org/a");
    // A resource's statsdID follows its kind, so an icon resource reports its kind's ID.
    EXPECT_EQ(AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(url, *app)->statsdID(), "app_icon");
}

TEST(AFXCatalogueTests, InstallersAreChosenForExactlyTheirVersion) {
    auto app = makeApp({});
    auto installer = [&](const char* file, const char* versionID) {
        return pf::Value(AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(
            *pf::URL::fromString(std::string("https://cdn.example.org/") + file), *app, versionID));
    };
    const pf::Value forTen = installer("ten.zip", "10");
    const pf::Value forNine = installer("nine.zip", "9");
    const pf::Value forEleven = installer("eleven.zip", "11");
    // tenAgain targets the same version as forTen from another URL, so it has a different
    // identifier.
    const pf::Value tenAgain = installer("ten-mirror.zip", "10");
    // The icon's URL ends in 10, but it is not an installer, so it must never be chosen for
    // version 10.
    const pf::Value icon = pf::Value(AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(
        *pf::URL::fromString("https://cdn.example.org/10"), *app));

    struct Case {
        const char* name;
        std::vector<pf::Value> resources;
        std::string versionID;
        pf::Value expected;
    };
    // Identifiers are hashes, so the tie-break expectation is computed at run time as whichever
    // compares smaller as a string.
    const pf::Value smallerTen = forTen.object()->valueForKey("identifier").stringView() <
                                         tenAgain.object()->valueForKey("identifier").stringView()
                                     ? forTen
                                     : tenAgain;
    // When several installers match the version, the smaller identifier wins. When none match, the
    // result is null, and an installer for another version is never used as a fallback.
    const std::vector<Case> cases{
        {"the version's own", {forNine, forTen, forEleven}, "10", forTen},
        {"none for the version: no other version's", {forNine, forEleven, icon}, "10", {}},
        {"two for the version: the smaller identifier", {tenAgain, forTen}, "10", smallerTen},
        {"no resources", {}, "10", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Set resources;
        for (const auto& r : c.resources) resources.insert(r);
        auto found = AFXVendorInstallResourceForVersion(*makeVersion({c.versionID, "1.0"}), resources);
        if (c.expected.isNil()) {
            EXPECT_EQ(found, nullptr) << found->description();
        } else {
            EXPECT_EQ(found, c.expected.object());
        }
    }
}

TEST(AFXCatalogueTests, LatestTeaserInstallerAndInternalUpdateSupport) {
    auto app = makeApp({});
    auto teaser = [&](const char* file, const char* version) {
        return pf::Value(AFXCodedTeaserInstallResource::resourceWithDownloadURLTeaserAppVersion(
            *pf::URL::fromString(std::string("https://cdn.example.org/") + file), *app, version));
    };
    const pf::Value five = teaser("a", "0.5"), twelve = teaser("b", "0.12"), nine = teaser("c", "0.9");
    // Teaser versions compare numerically per component, so 0.12 beats 0.9 and 0.5. The result
    // must not depend on the order the set was built in.
    EXPECT_EQ(AFXLatestTeaserInstallResourceFromResources(pf::Set{five, twelve, nine}), twelve.object());
    EXPECT_EQ(AFXLatestTeaserInstallResourceFromResources(pf::Set{nine, twelve, five}), twelve.object());
    EXPECT_EQ(AFXLatestTeaserInstallResourceFromResources(pf::Set{}), nullptr);

    auto update = AFXCodedResource::resourceWithDownloadURL<AFXCodedInternalUpdateResource>(
        *pf::URL::fromString("https://cdn.example.org/Quorix.zip"));
    // An internal update with no minimum OS supports any OS.
    EXPECT_TRUE(AFXVerifyInternalUpdateVersionSupportForOSVersion(*update, "6.1.0"));
    // The minimum is set through key-value access, which exercises the reflected property rather
    // than a member.
    update->setValueForKey("6.2.0", "minOSVersion");
    pf::Ref<pf::Error> error;
    EXPECT_FALSE(AFXVerifyInternalUpdateVersionSupportForOSVersion(*update, "6.1.0", &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -401046);
    // The minimum is inclusive: an OS equal to it passes.
    EXPECT_TRUE(AFXVerifyInternalUpdateVersionSupportForOSVersion(*update, "6.2.0"));
}

// The app carries optional fields, sets, both relationships and a brand-new flag, so the round
// trip covers every kind of registered property.
TEST(AFXCatalogueTests, CodedAppTravelsWithItsVersionsAndResources) {
    auto app = makeApp({{"1", "1.0", "6.1.0", kMarch}, {"2", "2.0"}});
    app->name_ = "Tidewell Vavorav";
    app->oldNames_ = pf::Set{pf::Value("Vavorav Classic")};
    app->collectionIDs_ = pf::Set{pf::Value(3), pf::Value(5)};
    app->isBrandNew_ = true;
    app->resources_.insert(pf::Value(AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(
        *pf::URL::fromString("https://cdn.example.org/2.zip"), *app, "2")));
    app->resources_.insert(pf::Value(AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(
        *pf::URL::fromString("https://cdn.example.org/icon.png"), *app)));

    pf::Ref<pf::Error> error;
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(app), &error);
    // Empty bytes signal a failed archive, and the error, when set, explains why.
    ASSERT_FALSE(bytes.empty()) << (error ? error->description() : "");
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<AFXCodedApp>(bytes.span(), &error);
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(decoded->name_, "Tidewell Vavorav");
    EXPECT_EQ(decoded->oldNames_, app->oldNames_);
    EXPECT_EQ(decoded->collectionIDs_, app->collectionIDs_);
    EXPECT_TRUE(decoded->isBrandNew_);
    EXPECT_EQ(decoded->versions_, app->versions_);
    EXPECT_EQ(decoded->resources_, app->resources_);
    auto icon = decoded->iconResource();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isMemberOfClass(AFXCodedAppIconResource::staticClass()));
    // latestVersion returns a plain object, so it is cast back to the coded version to read its
    // member.
    auto latest = std::dynamic_pointer_cast<AFXCodedAppVersion>(decoded->latestVersion());
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->identifier_, "2");
    // The decoded resources must still yield the installer for version 2. This shows relationship
    // contents survive with their version IDs.
    EXPECT_NE(AFXVendorInstallResourceForVersion(*latest, decoded->resources_), nullptr);
}

}  // namespace
