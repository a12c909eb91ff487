/*
 * Tests the store's environment model: IDs and their texts, endpoints, manifests read from JSON,
 * environments with their local folders, and sealed serialization. Folder tests run in a sandbox,
 * and the last group talks to a running development store. Small helpers build manifest JSON by
 * pasting strings, so each case spells out only the endpoints it needs. The tests cover several
 * guarantees: that hashing agrees with equality, that apps never go to a folder others may change,
 * and that the teasers folder never follows a planted link or leaks descriptors.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/Encoding.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/Environment/AFXDefaultEnvironmentID.h"
#include "SpecificTools/Environment/AFXEndpointsManifestFetching.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "SpecificTools/Environment/AFXManifestURLBasedEnvironmentID.h"
#include "SpecificTools/Environment/AFXSecureSerialization.h"
#include "SpecificTools/Environment/Tests/HashEqualityTable.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"
#include "Toolkit/Helpers/JSON/KTJSONParser.h"

namespace {

// Callers pass only literal absolute URLs; the parse result is used without a check.
pf::URL url(std::string_view text) {
    return *pf::URL::fromString(text);
}

// A nil parse records a test failure carrying the parser's message but still returns, so the case
// goes on with a nil value.
pf::Value json(std::string_view text) {
    pf::Ref<pf::Error> error;
    pf::Value value = KTJSONObjectWithText(text, &error);
    EXPECT_FALSE(value.isNil()) << error->description();
    return value;
}

// Builds one entry of the endpoints list with the given id, base_url and self_sufficient flag. The
// texts are pasted in unescaped, so they must hold no quotes or backslashes.
std::string endpointJSON(std::string_view id, std::string_view baseURL, bool selfSufficient) {
    return std::string(R"({"data":{"id":")") + std::string(id) + R"(","attributes":{"base_url":")" +
           std::string(baseURL) + R"(","self_sufficient":)" + (selfSufficient ? "true" : "false") + "}}}";
}

// Wraps a comma-joined list of entries in a manifest named "Staging". An empty string gives an
// empty endpoints list.
std::string manifestJSON(const std::string& endpoints) {
    return R"({"data":{"attributes":{"name":"Staging"},"relationships":{"endpoints":[)" + endpoints + "]}}}";
}

// The count includes "." and ".." and the descriptor opendir itself holds, so only the difference
// between two counts means anything. Without /proc both counts are 0.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

TEST(AFXEnvironmentIDTest, KindsAnswerTheirTexts) {
    auto standard = AFXEnvironmentID::defaultEnvironmentID();
    EXPECT_TRUE(standard->isDefault());
    EXPECT_EQ(standard->userDefaultsValue(), "default");
    EXPECT_EQ(standard->directoryName(), "Default");
    EXPECT_EQ(standard->statsdID(), "production");
    EXPECT_TRUE(standard->isAnalyticsTrackingEnabled());
    EXPECT_FALSE(standard->URLQueryValue());
    // The default kind's manifest lives at a fixed https address ending in endpoints.json.
    EXPECT_EQ(standard->manifestURL().lastPathComponent(), "endpoints.json");
    EXPECT_EQ(standard->manifestURL().scheme(), "https");
    EXPECT_EQ(standard->description(), "Default");

    auto staging = AFXEnvironmentID::environmentIDWithManifestURL(url("https://staging.example/endpoints.json"));
    EXPECT_FALSE(staging->isDefault());
    EXPECT_EQ(staging->userDefaultsValue(), "https://staging.example/endpoints.json");
    EXPECT_EQ(staging->statsdID(), std::nullopt);
    EXPECT_FALSE(staging->isAnalyticsTrackingEnabled());
    EXPECT_EQ(staging->description(), "Manifest URL https://staging.example/endpoints.json");
    // MD5 of the absolute string, the same in every run.
    EXPECT_EQ(staging->directoryName(), "6146f1606160c0df00451f26b26b432f");
    // The query value is the Base32 of the same absolute string, while the default kind has none.
    EXPECT_EQ(*staging->URLQueryValue(),
              pf::base32Encode(pf::Data::fromString("https://staging.example/endpoints.json")));

    EXPECT_TRUE(standard->isEqual(*AFXEnvironmentID::defaultEnvironmentID()));
    EXPECT_FALSE(standard->isEqual(*staging));
    // Reading userDefaultsValue back gives an equal ID with an equal hash, so a stored text
    // round-trips.
    EXPECT_TRUE(staging->isEqual(*AFXEnvironmentID::environmentWithURLString(staging->userDefaultsValue())));
    EXPECT_EQ(staging->hash(), AFXEnvironmentID::environmentWithURLString(staging->userDefaultsValue())->hash());
}

TEST(AFXEnvironmentIDTest, TextsGiveTheRightKind) {
    struct Case {
        std::optional<std::string> text;
        bool isDefault;
    } cases[] = {
        {std::nullopt, true}, {"default", true}, {"not a url", true}, {"", true}, {"relative/path", true},
        {"https://staging.example/endpoints.json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AFXEnvironmentID::environmentWithURLString(c.text)->isDefault(), c.isDefault) << c.text.value_or("none");
        EXPECT_EQ(AFXEnvironmentID::environmentWithUserDefaultsValue(c.text)->isDefault(), c.isDefault);
    }
    // The query string survives the Base32 round trip because URLQueryValue encodes the whole
    // absolute string.
    auto staging = AFXEnvironmentID::environmentWithURLString("https://staging.example/endpoints.json?x=1");
    EXPECT_TRUE(AFXEnvironmentID::environmentWithURLQueryValue(staging->URLQueryValue())->isEqual(*staging));
    EXPECT_TRUE(AFXEnvironmentID::environmentWithURLQueryValue(std::nullopt)->isDefault());
    EXPECT_TRUE(AFXEnvironmentID::environmentWithURLQueryValue("!!not base32!!")->isDefault());
}

TEST(AFXEnvironmentIDTest, ManifestBasedIDWithoutURLIsRefusedWhenDecoded) {
    auto staging = AFXEnvironmentID::environmentIDWithManifestURL(url("https://staging.example/endpoints.json"));
    const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(staging));
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<AFXEnvironmentID>(archive.span());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*staging));

    // A default ID archives with no manifest URL, so its archive under the other class name
    // decodes to a manifest-based ID whose URL was never set.
    const pf::Data empty = pf::KeyedArchiver::archivedData(pf::Value(pf::make<AFXDefaultEnvironmentID>()));
    std::string bytes(empty.stringView());
    // The same archive under the manifest-based class name: an ID without its URL.
    const std::string from = "AFXDefaultEnvironmentID", to = "AFXManifestURLBasedEnvironmentID";
    // The replacement starts one byte before the name and writes there a byte computed from the
    // new name's length, followed by the new name; the rest of the archive is kept.
    bytes.replace(bytes.find(from) - 1, from.size() + 1, std::string(1, static_cast<char>(0x60 + to.size())) + to);
    pf::Ref<pf::Error> error;
    // The test expects the manifest-based kind's awakeAfterDecoding to refuse the missing URL, so
    // the decode gives nothing.
    EXPECT_FALSE(pf::KeyedUnarchiver::unarchivedObject<AFXEnvironmentID>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &error));
}

TEST(AFXEndpointTest, EqualityIgnoresTheType) {
    auto needy = AFXEndpoint::make(url("https://a.example/api/"), AFXEndpoint::kTypeNeedy);
    auto selfSufficient = AFXEndpoint::make(url("https://a.example/api/"), AFXEndpoint::kTypeSelfSufficient);
    EXPECT_TRUE(needy->isEqual(*selfSufficient));
    EXPECT_FALSE(needy->isEqual(*AFXEndpoint::make(url("https://b.example/api/"), AFXEndpoint::kTypeNeedy)));
    // A needy endpoint appends the subpath to its base URL. A self-sufficient one answers its base
    // URL whatever subpath is asked.
    EXPECT_EQ(needy->URLForSubpath("v3/auth_token").absoluteString(), "https://a.example/api/v3/auth_token");
    EXPECT_EQ(selfSufficient->URLForSubpath("v3/auth_token").absoluteString(), "https://a.example/api/");
}

// Equal values must hash alike, whichever fields their equality leaves out (an endpoint's
// type, an environment's manifest and folders).
TEST(AFXEnvironmentValuesTest, EqualValuesHashAlike) {
    auto endpoint = [](std::string_view text, std::uint64_t type) {
        return AFXEndpoint::make(url(text), type);
    };
    // Only the name and the customer endpoint's type vary, so two manifests can differ in exactly
    // one field.
    auto manifest = [&](std::string name, std::uint64_t customerType) {
        auto made = AFXEndpointsManifest::make();
        made->setName(std::move(name));
        made->setOriginURL(url("https://staging.example/endpoints.json"));
        made->setEndpointForCustomerAPI(
            endpoint("https://staging.example/api/customer/", customerType));
        made->setEndpointForStoreAPI(
            endpoint("https://staging.example/api/store/", AFXEndpoint::kTypeNeedy));
        return made;
    };
    auto staging = [] {
        return AFXManifestURLBasedEnvironmentID::make(
            url("https://staging.example/endpoints.json"));
    };
    auto environment = [&](pf::Ref<AFXEnvironmentID> identifier, std::string name,
                           std::string_view apps) {
        auto made = AFXEnvironment::make(std::move(identifier),
                                         manifest(std::move(name), AFXEndpoint::kTypeNeedy));
        made->setURLForAppsDirectory(pf::URL::fileURLWithPath(std::string(apps), true));
        return made;
    };
    // Round-trips an object through the keyed archiver, allowing only the object's own class, so
    // decoded copies join the comparison.
    auto decoded = [](const pf::Ref<pf::Object>& object) {
        const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(object));
        return pf::KeyedUnarchiver::unarchivedValue(pf::ClassSet(object->objectClass()),
                                                    archive.span())
            .object();
    };
    const pf::Ref<pf::Object> needyEndpoint =
        endpoint("https://a.example/api/", AFXEndpoint::kTypeNeedy);
    const pf::Ref<pf::Object> stagingManifest = manifest("Staging", AFXEndpoint::kTypeNeedy);
    // Entries sharing a number are the ones expected to be equal. Group 1 takes the
    // self-sufficient endpoint because type is left out of equality. Group 8 takes two
    // environments that differ in manifest and folders but share an ID. Group 9 has the same
    // manifest and folders as the first group 8 entry, but the default ID keeps it apart.
    afx::test::expectHashAgreesWithEquality({
        {"needy endpoint", 1, needyEndpoint},
        {"self-sufficient endpoint, same URL", 1,
         endpoint("https://a.example/api/", AFXEndpoint::kTypeSelfSufficient)},
        {"decoded endpoint", 1, decoded(needyEndpoint)},
        {"endpoint of another URL", 2, endpoint("https://b.example/api/", AFXEndpoint::kTypeNeedy)},
        {"default ID", 3, pf::make<AFXDefaultEnvironmentID>()},
        {"another default ID", 3, pf::make<AFXDefaultEnvironmentID>()},
        {"manifest-based ID", 4, staging()},
        {"manifest-based ID from its text", 4,
         AFXEnvironmentID::environmentWithURLString("https://staging.example/endpoints.json")},
        {"manifest-based ID of another URL", 5,
         AFXManifestURLBasedEnvironmentID::make(url("https://other.example/endpoints.json"))},
        {"manifest", 6, stagingManifest},
        {"manifest whose customer endpoint is self-sufficient", 6,
         manifest("Staging", AFXEndpoint::kTypeSelfSufficient)},
        {"decoded manifest", 6, decoded(stagingManifest)},
        {"manifest of another name", 7, manifest("Production", AFXEndpoint::kTypeNeedy)},
        {"environment", 8, environment(staging(), "Staging", "/Applications/Quorix")},
        {"environment of the same ID, other manifest and folders", 8,
         environment(staging(), "Renamed", "/elsewhere")},
        {"default environment", 9,
         environment(pf::make<AFXDefaultEnvironmentID>(), "Staging", "/Applications/Quorix")},
    });
}

TEST(AFXEndpointsManifestTest, ReadsKnownEndpointsAndSkipsOthers) {
    auto manifest = AFXEndpointsManifest::make();
    pf::Ref<pf::Error> error;
    // Four entries are given, not all naming known endpoints. The unknown ones are skipped without
    // setting the error, and no entry fills the recommendations slot.
    ASSERT_TRUE(manifest->setupWithJSON(
        json(manifestJSON(endpointJSON("customer", "https://c.example/api/", false) + "," +
                          endpointJSON("store", "https://s.example/catalogue", true) + "," +
                          endpointJSON("telemetry", "https://t.example/", false) + "," +
                          endpointJSON("reporting", "https://r.example/", false))),
        &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(manifest->name(), "Staging");
    ASSERT_TRUE(manifest->endpointForCustomerAPI());
    EXPECT_TRUE(manifest->endpointForCustomerAPI()->isNeedy());
    ASSERT_TRUE(manifest->endpointForStoreAPI());
    EXPECT_TRUE(manifest->endpointForStoreAPI()->isSelfSufficient());
    // The self-sufficient store endpoint keeps its base URL exactly as written, without a trailing
    // slash.
    EXPECT_EQ(manifest->endpointForStoreAPI()->URL().absoluteString(), "https://s.example/catalogue");
    ASSERT_TRUE(manifest->endpointForUsageReportingAPI());
    EXPECT_FALSE(manifest->endpointForRecommendationsAPI());
}

TEST(AFXEndpointsManifestTest, BrokenDocumentsFail) {
    struct Case {
        const char* what;
        std::string document;
        bool succeeds;
        std::int64_t code;
        std::string_view domain;
    } cases[] = {
        {"no name", R"({"data":{"relationships":{"endpoints":[]}}})", false, KTJSONParserErrorMissingValue,
         KTJSONParserErrorDomain},
        {"no endpoint list", R"({"data":{"attributes":{"name":"x"}}})", false, KTJSONParserErrorMissingValue,
         KTJSONParserErrorDomain},
        {"endpoint without base URL", manifestJSON(R"({"data":{"id":"customer","attributes":{"self_sufficient":false}}})"),
         false, AFXErrorCodeEndpointsManifestIsCorrupted, AFXDefaultErrorDomain},
        {"endpoint with unusable base URL", manifestJSON(endpointJSON("customer", "not a url", false)), false,
         AFXErrorCodeEndpointsManifestIsCorrupted, AFXDefaultErrorDomain},
        // The entry is skipped and its error handed out, but the manifest stands.
        {"endpoint without ID", manifestJSON(R"({"data":{"attributes":{"base_url":"https://x.example/","self_sufficient":false}}})"),
         true, KTJSONParserErrorMissingValue, KTJSONParserErrorDomain},
    };
    // Every case, including the one that succeeds, must hand back an error with the listed domain
    // and code.
    for (const auto& c : cases) {
        auto manifest = AFXEndpointsManifest::make();
        pf::Ref<pf::Error> error;
        EXPECT_EQ(manifest->setupWithJSON(json(c.document), &error), c.succeeds) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(error->is(c.domain, c.code)) << c.what << ": " << error->description();
    }
}

// Runs each folder test in a fresh sandbox with its own home and system root.
class AFXEnvironmentFolderTest : public pf::test::SandboxedTest {};

TEST_F(AFXEnvironmentFolderTest, EnvironmentHasItsFoldersAndNameFollowsTheManifest) {
    auto manifest = AFXEndpointsManifest::make();
    manifest->setName("Staging");
    manifest->setOriginURL(url("https://staging.example/endpoints.json"));
    auto identifier = AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL());
    auto environment = manifest->makeEnvironmentWithID(identifier);
    EXPECT_EQ(environment->name(), "Staging");
    // The display name is the manifest name followed by the origin URL's host in parentheses.
    EXPECT_EQ(environment->displayName(), "Staging (staging.example)");
    // A manifest with no name and no origin gives no display name.
    EXPECT_FALSE(AFXEndpointsManifest::make()->makeEnvironmentWithID(AFXEnvironmentID::defaultEnvironmentID())->displayName());

    // The test expects the data folders under the sandbox's home/.local/share/Quorix, in the ID's
    // MD5-named folder.
    const std::string base = sandbox.path("home/.local/share/Quorix/") + identifier->directoryName();
    EXPECT_EQ(environment->URLForPersistentDirectory().path(), base + "/Databases");
    EXPECT_EQ(environment->URLForResourcesDirectory().path(), base + "/Resources");
    // Asking an environment for its URLs is enough to make both folders on disk.
    EXPECT_TRUE(std::filesystem::is_directory(base + "/Databases"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/Resources"));

    int changes = 0;
    // Counts the "name" change notices the environment sends.
    auto token = environment->addObserver("name", pf::ObservingOptions::None, [&](const auto&, const auto&, const auto&) { ++changes; });
    // The name follows the environment's own manifest copy: renaming that copy sends one notice,
    // while the caller's manifest keeps its old name.
    environment->endpointsManifest()->setName("Renamed");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(environment->name(), "Renamed");
    EXPECT_NE(manifest->name(), "Renamed") << "the environment holds its own copy of the manifest";
}

TEST_F(AFXEnvironmentFolderTest, AppsGoToTheFirstWritableApplicationsFolder) {
    std::filesystem::create_directories(sandbox.systemRoot() + "/Applications");
    EXPECT_EQ(AFXMakeSharedAppsDirectoryURL().path(), sandbox.systemRoot() + "/Applications/Quorix");
    // Root ignores mode bits, so the fallback for a read-only folder is checked only for other
    // users.
    if (geteuid() != 0) {
        // With the machine-wide folder read-only, the user's own Applications folder is chosen and
        // made on the way.
        chmod((sandbox.systemRoot() + "/Applications").c_str(), 0555);
        EXPECT_EQ(AFXMakeSharedAppsDirectoryURL().path(), sandbox.home() + "/Applications/Quorix");
        EXPECT_TRUE(std::filesystem::is_directory(sandbox.home() + "/Applications"));
        // Restoring the mode lets sandbox teardown remove the folder.
        chmod((sandbox.systemRoot() + "/Applications").c_str(), 0755);
    }
}

TEST_F(AFXEnvironmentFolderTest, AppsNeverGoWhereOthersMayChangeThem) {
    namespace fs = std::filesystem;
    const std::string machineWide = sandbox.systemRoot() + "/Applications";
    const std::string mine = sandbox.home() + "/Applications/Quorix";
    const std::string victim = sandbox.path("victim");
    struct Case {
        const char* name;
        std::function<void()> make;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"the machine's folder is open to the group", [&] { ::chmod(machineWide.c_str(), 0775); }},
        {"its Quorix folder is open to all",
         [&] {
             fs::create_directory(machineWide + "/Quorix");
             ::chmod((machineWide + "/Quorix").c_str(), 0777);
         }},
        {"its Quorix folder is someone else's link",
         [&] {
             fs::create_directory_symlink(victim, machineWide + "/Quorix");
             // Giving the link to another owner needs root, which is why this case is marked
             // needsRoot.
             ASSERT_EQ(::lchown((machineWide + "/Quorix").c_str(), 4242, 4242), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh machine folder and victim, so one case's change does not
        // carry into the next.
        fs::remove_all(machineWide);
        fs::create_directories(machineWide);
        fs::create_directories(victim);
        // The root-only case is skipped for other users before anything is planted.
        if (c.needsRoot && geteuid() != 0)
            continue;
        c.make();
        // In every case the choice falls back to the user's own folder.
        EXPECT_EQ(AFXMakeSharedAppsDirectoryURL().path(), mine);
    }
}

TEST_F(AFXEnvironmentFolderTest, TeasersFolderIsOpenToAllWithTheStickyBitAndNeverFollowsAPlantedLink) {
    const std::string shared = sandbox.systemRoot() + "/Users/Shared";
    const std::string victim = sandbox.path("victim");
    std::filesystem::create_directories(victim);
    std::filesystem::create_directories(shared + "/Quorix");
    // The link is planted at the very place the folder must go, pointing at a folder outside the
    // shared tree.
    std::filesystem::create_directory_symlink(victim, shared + "/Quorix/Apps");
    // The baseline is taken before the call, so any descriptor the preparation leaves open shows
    // up as a difference.
    const std::size_t descriptors = openDescriptorCount();

    pf::Ref<pf::Error> error;
    ASSERT_TRUE(AFXPrepareWorldWritableDirectory(shared, "Quorix/Apps", &error)) << error->description();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    const std::string teasers = AFXTeasersDirectoryPath();
    EXPECT_EQ(teasers, shared + "/Quorix/Apps");
    EXPECT_FALSE(std::filesystem::is_symlink(teasers));
    ASSERT_TRUE(std::filesystem::is_directory(teasers));
    struct stat info {};
    ASSERT_EQ(lstat(teasers.c_str(), &info), 0);
    // 01777 is the sticky bit plus read, write and search for all, as the header's rule asks.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    struct stat victimInfo {};
    ASSERT_EQ(stat(victim.c_str(), &victimInfo), 0);
    // The victim keeps mode 0755, showing the chmod reached the new folder and not the link's
    // target.
    EXPECT_EQ(victimInfo.st_mode & 07777, 0755u) << "the link's target was left alone";

    // A link planted one level up is not followed either; an existing folder is reused
    // and opened up again.
    std::filesystem::remove_all(shared + "/Quorix");
    // Here the planted link sits one level up, at the parent, instead of at the final folder.
    std::filesystem::create_directory_symlink(victim, shared + "/Quorix");
    ASSERT_TRUE(AFXPrepareWorldWritableDirectory(shared, "Quorix/Apps", &error));
    EXPECT_FALSE(std::filesystem::is_symlink(shared + "/Quorix"));
    // Nothing was created inside the link's target.
    EXPECT_FALSE(std::filesystem::exists(victim + "/Apps"));
    // Narrowing the folder checks that a later call opens an existing folder up again.
    chmod(teasers.c_str(), 0700);
    ASSERT_TRUE(AFXPrepareWorldWritableDirectory(shared, "Quorix/Apps", &error));
    ASSERT_EQ(lstat(teasers.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 01777u);

    // A file in the folder's place is replaced by the folder.
    std::filesystem::remove_all(teasers);
    { std::ofstream(teasers) << "planted"; }
    ASSERT_TRUE(AFXPrepareWorldWritableDirectory(shared, "Quorix/Apps", &error));
    EXPECT_TRUE(std::filesystem::is_directory(teasers));
    // After all three calls the descriptor count matches the baseline.
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(AFXEnvironmentFolderTest, EnvironmentSurvivesSecureSerialization) {
    auto manifest = AFXEndpointsManifest::make();
    ASSERT_TRUE(manifest->setupWithJSON(json(manifestJSON(endpointJSON("customer", "https://c.example/api/", false)))));
    manifest->setOriginURL(url("https://staging.example/endpoints.json"));
    auto environment = manifest->makeEnvironmentWithID(AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL()));

    const pf::Data sealed = AFXEnvironmentGetSecureSerialization(environment);
    // The endpoint host must not appear in the sealed bytes as plain text.
    EXPECT_EQ(std::string(sealed.stringView()).find("c.example"), std::string::npos) << "the archive is encrypted";
    auto restored = AFXEnvironmentMakeFromSecureSerialization(sealed);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isEqual(*environment));
    EXPECT_EQ(restored->name(), "Staging");
    EXPECT_EQ(restored->endpointsManifest()->endpointForCustomerAPI()->URL().absoluteString(), "https://c.example/api/");
    // The restored environment gives the same teasers and data folder URLs as the original.
    EXPECT_EQ(restored->URLForTeasersDirectory(), environment->URLForTeasersDirectory());
    EXPECT_EQ(restored->URLForPersistentDirectory(), environment->URLForPersistentDirectory());

    // Damaged, truncated or foreign bytes give nothing.
    std::vector<std::uint8_t> damaged(sealed.span().begin(), sealed.span().end());
    // Flipping one bit in the middle must be enough for the sealed data to be refused.
    damaged[damaged.size() / 2] ^= 0x40;
    EXPECT_FALSE(AFXEnvironmentMakeFromSecureSerialization(pf::Data(damaged)));
    // Cutting off the last 16 bytes must be refused as well.
    EXPECT_FALSE(AFXEnvironmentMakeFromSecureSerialization(pf::Data(sealed.bytes(), sealed.size() - 16)));
    EXPECT_FALSE(AFXEnvironmentMakeFromSecureSerialization(pf::Data()));
    // The same environment sealed under a key made from other bytes does not open with the
    // environment's own key.
    const pf::Data otherKey = AFXMakeSecureSerializationKey({'a', 'b', 'c'});
    EXPECT_FALSE(AFXEnvironmentMakeFromSecureSerialization(AFXSecureSerialize(environment, otherKey)));
    // A sealed object of another class is refused.
    EXPECT_FALSE(AFXEnvironmentMakeFromSecureSerialization(AFXEnvironmentGetSecureSerialization(nullptr)));
}

// --- Against the development store ---------------------------------------------------

KTValueOrError<pf::Ref<AFXEndpointsManifest>> fetchManifest(const pf::URL& at) {
    // Turns the callback into a blocking call. The callback must be called exactly once, because a
    // second set_value throws. A wait past 60 seconds records a failure, and get() then still
    // waits for the result.
    std::promise<KTValueOrError<pf::Ref<AFXEndpointsManifest>>> promise;
    AFXFetchEndpointsManifest(at, [&](const auto& result) { promise.set_value(result); });
    auto future = promise.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

TEST(AFXEndpointsManifestStoreTest, ManifestOfTheStoreMakesAnEnvironmentPointingAtIt) {
    auto& store = afx::test::ServicesStore::shared();
    auto identifier = AFXEnvironmentID::environmentIDWithManifestURL(store.manifestURL());
    std::promise<KTValueOrError<pf::Ref<AFXEnvironment>>> promise;
    AFXFetchEnvironmentWithID(identifier, [&](const auto& result) { promise.set_value(result); });
    // This wait has no time limit: the test blocks until the store answers.
    const auto result = promise.get_future().get();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    const auto& environment = result.value();
    EXPECT_TRUE(environment->identifier()->isEqual(*identifier));
    EXPECT_EQ(environment->name(), "Development Store");
    EXPECT_EQ(environment->endpointsManifest()->originURL(), store.manifestURL());
    const auto* manifest = environment->endpointsManifest().get();
    // Each of the four endpoints must sit at the store's base URL plus its own path and be needy.
    for (const auto& [endpoint, path] : {std::pair{manifest->endpointForCustomerAPI(), "/api/customer/"},
                                         std::pair{manifest->endpointForStoreAPI(), "/api/store/"},
                                         std::pair{manifest->endpointForUsageReportingAPI(), "/api/reporting/"},
                                         std::pair{manifest->endpointForRecommendationsAPI(), "/api/recommendations/"}}) {
        ASSERT_TRUE(endpoint) << path;
        EXPECT_EQ(endpoint->URL().absoluteString(), store.baseURL() + path);
        EXPECT_TRUE(endpoint->isNeedy());
    }
}

TEST(AFXEndpointsManifestStoreTest, FailuresOfTheStoreGiveCatalogueErrors) {
    auto& store = afx::test::ServicesStore::shared();
    struct Case {
        const char* what;
        std::string fault;
        std::int64_t code;
    } cases[] = {
        {"server error", R"({"path":"/endpoints.json","kind":"status","status":500})", AFXErrorCodeServer},
        {"cut connection", R"({"path":"/endpoints.json","kind":"cut","afterBytes":10})", AFXErrorCodeNetwork},
        {"not found", R"({"path":"/endpoints.json","kind":"status","status":404})", AFXErrorCodeHTTPNotFound},
        {"no JSON", R"({"path":"/endpoints.json","kind":"status","status":200})", AFXErrorCodeServerResponseParsing},
    };
    for (const auto& c : cases) {
        store.setFault(c.fault);
        const auto result = fetchManifest(store.manifestURL());
        // The fault is cleared straight after the fetch, before the asserts, so a failing ASSERT
        // does not leave it set for the checks after it.
        store.clearFaults();
        ASSERT_FALSE(result.hasValue()) << c.what;
        EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, c.code)) << c.what << ": " << result.error()->description();
    }
    // A clean fetch after the loop shows the faults were cleared.
    EXPECT_TRUE(fetchManifest(store.manifestURL()).hasValue()) << "the store answers again once the fault is gone";
}

}  // namespace
