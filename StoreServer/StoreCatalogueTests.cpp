// The store's catalogue over real HTTPS: the answers as the client reads them, and the files
// they point to (the built, signed vendor archives in the build's store root).
#include "StoreServer/StoreCatalogue.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "Platform/Security/Requirement.h"
#include "Platform/Security/StaticCode.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "StoreServer/StoreWebAPI.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

namespace store {
namespace {

// The archive's path in the store root, not encoded; requests send the space as %20, as `encoded`
// does below.
constexpr const char* kArchive = "/apps/217/versions/42/Tidewell Vavorav.zip";

class StoreCatalogueTest : public pf::test::SandboxedTest {
protected:
    // Each test starts a fresh server on the build's store root with its data folder inside the
    // sandbox. The database and certificate authority are therefore made anew for every test.
    void SetUp() override {
        StoreServerOptions options;
        options.rootDirectory = QX_STORE_ROOT;
        options.dataDirectory = sandbox.path("data");
        pf::Ref<pf::Error> error;
        server = StoreServer::start(options, &error);
        ASSERT_TRUE(server) << error->description();
        api = StoreWebAPI::install(*server, {}, &error);
        ASSERT_TRUE(api) << error->description();
    }
    void TearDown() override {
        // The server stops before the API is released, matching the shutdown order in main.
        if (server) server->stop();
        api.reset();
    }

    // A new client for each request, trusting only this server's CA file with verification on.
    // Every request therefore also checks the certificate chain the server presents.
    std::unique_ptr<httplib::SSLClient> client() const {
        auto result = std::make_unique<httplib::SSLClient>("127.0.0.1", server->port());
        result->set_ca_cert_path(server->caFile().c_str());
        result->enable_server_certificate_verification(true);
        return result;
    }
    // The path of one of this server's URLs, still encoded as it travels.
    std::string pathOf(const pf::URL& url) const {
        // rfind(prefix, 0) == 0 is a starts-with test: the URL must point at this server and not
        // at some other host.
        EXPECT_EQ(url.absoluteString().rfind(server->baseURL() + "/", 0), 0u) << url.absoluteString();
        return std::string(url.encodedPath());
    }
    // A file of the store root by its decoded path.
    static std::string rootFile(const std::string& path) {
        // An unreadable file gives an empty string, so any comparison against it fails instead of
        // crashing the test.
        const auto data = pf::readFileContents(std::string(QX_STORE_ROOT) + path);
        return data ? std::string(data->stringView()) : std::string();
    }

    // Requires status 200, a JSON content type, and a body the client's own parser accepts. It
    // returns the parsed catalogue, or nullopt when the request fails.
    std::optional<AFXCatalogue> fetchCatalogue(const std::string& path) {
        auto result = client()->Get(path);
        EXPECT_TRUE(result);
        if (!result) return std::nullopt;
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        pf::Ref<pf::Error> error;
        auto catalogue = AFXCatalogueFromJSONText(result->body, &error);
        EXPECT_TRUE(catalogue) << (error ? error->description() : "") << "\n" << result->body;
        return catalogue;
    }

    // Downloads the vendor archive of `path` and unpacks it; the bundle's path.
    std::string unpackArchive(const std::string& path, const std::string& folder) {
        auto result = client()->Get(path);
        EXPECT_TRUE(result && result->status == 200);
        if (!result) return {};
        const std::string archive = sandbox.path(folder + ".zip");
        // The downloaded body is saved as a zip in the sandbox and unpacked into `folder`; the
        // completion callback captures any error.
        EXPECT_TRUE(pf::writeFileAtomically(archive, pf::Data::fromString(result->body)));
        pf::Ref<pf::Error> error;
        KTUnarchiver::unpackArchiveAtURL(pf::URL::fileURLWithPath(archive),
                                         pf::URL::fileURLWithPath(sandbox.path(folder), true), false, nullptr,
                                         [&](const std::optional<pf::URL>&, const pf::Ref<pf::Error>& e) { error = e; });
        EXPECT_FALSE(error) << error->description();
        // The bundle path is returned even when unpacking failed, so the signature check on it
        // then fails.
        return sandbox.path(folder + "/Tidewell Vavorav.app");
    }

    static int verifySignature(const std::string& bundle) {
        ::setenv("QUORIX_CODESIGN_ANCHORS", QX_BUILD_CODE_SIGNING_ANCHOR, 1);
        std::shared_ptr<const pf::Requirement> requirement;
        pf::Requirement::createWithString(
            "identifier \"com.tidewell.vavorav\" and anchor apple generic and certificate leaf[subject.OU] = \"K4RT9WZ2NB\"",
            0, &requirement);
        std::shared_ptr<pf::StaticCode> code;
        int status = pf::StaticCode::createWithPath(bundle, 0, &code);
        // Validity is checked only when the static code was created. The first nonzero status is
        // returned, and 0 means the signature and requirement hold.
        if (status == 0) status = code->checkValidity(0, requirement.get());
        ::unsetenv("QUORIX_CODESIGN_ANCHORS");
        return status;
    }

    std::unique_ptr<StoreServer> server;
    std::unique_ptr<StoreWebAPI> api;
};

TEST_F(StoreCatalogueTest, AnAppIsAnsweredAsTheClientReadsItAndItsResourcesAreServed) {
    const auto catalogue = fetchCatalogue("/api/store/v3/apps/217");
    ASSERT_TRUE(catalogue);
    ASSERT_EQ(catalogue->apps.size(), 1u);
    const auto& app = catalogue->apps[0];
    EXPECT_EQ(app->valueForKey("identifier"), pf::Value(217));
    EXPECT_EQ(app->valueForKey("name"), pf::Value("Tidewell Vavorav"));
    EXPECT_EQ(app->valueForKey("bundleIdentifier"), pf::Value("com.tidewell.vavorav"));
    // Exactly one collection lists app 217, so appJSON filtered out the rest.
    ASSERT_EQ(catalogue->collections.size(), 1u);
    EXPECT_EQ(catalogue->collections[0]->valueForKey("identifier"), pf::Value(3));

    const pf::Value versionsValue = app->valueForKey("versions");
    const pf::Set& versions = *versionsValue.set();
    ASSERT_EQ(versions.size(), 1u);
    const auto version = versions.begin()->objectAs<AFXCodedAppVersion>();
    EXPECT_EQ(version->valueForKey("identifier"), pf::Value("42"));
    // The expected size is the archive's size on disk, which the catalogue fills in from the root.
    EXPECT_EQ(version->valueForKey("size"),
              pf::Value(static_cast<std::int64_t>(rootFile(kArchive).size())));

    // Every resource is a file of the root, byte for byte; the version lists the screenshots.
    pf::Set screenshotIDs;
    std::map<std::int64_t, int> kinds;
    const pf::Value resources = app->valueForKey("resources");
    for (const pf::Value& member : *resources.set()) {
        const auto resource = member.objectAs<AFXCodedResource>();
        ASSERT_TRUE(resource);
        const auto kind = static_cast<std::int64_t>(resource->kind());
        ++kinds[kind];
        // Kind-1 identifiers are collected to compare against the version's screenshot list at the
        // end.
        if (kind == 1) screenshotIDs.insert(resource->valueForKey("identifier"));
        if (kind == 4) {
            EXPECT_EQ(resource->valueForKey("appVersionID"), pf::Value("42"));
        }
        const pf::URL& url = resource->downloadURL();
        // The request uses the encoded path, while rootFile takes the decoded url.path(); a space
        // must therefore round-trip through %20.
        const auto result = client()->Get(pathOf(url));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << url.absoluteString();
        EXPECT_EQ(result->body, rootFile(url.path())) << url.absoluteString();
    }
    // The app carries exactly two kind-1 resources, one kind-4 and one kind-7.
    EXPECT_EQ(kinds, (std::map<std::int64_t, int>{{1, 2}, {4, 1}, {7, 1}}));
    pf::Set listed;
    const pf::Value screenshots = version->valueForKey("screenshotResourcesIDs");
    for (const pf::Value& id : *screenshots.array()) listed.insert(id);
    // Compared as sets, so the order of the version's list does not matter.
    EXPECT_EQ(listed, screenshotIDs);
}

TEST_F(StoreCatalogueTest, TheCatalogueListsEveryAppAndUnknownAppsAreJSONErrors) {
    const auto catalogue = fetchCatalogue("/api/store/v3/catalog");
    ASSERT_TRUE(catalogue);
    std::set<std::int64_t> ids;
    for (const auto& app : catalogue->apps) ids.insert(app->valueForKey("identifier").int64Value());
    // Exactly apps 217 and 218, neither more nor fewer.
    EXPECT_EQ(ids, (std::set<std::int64_t>{217, 218}));
    const auto second = fetchCatalogue("/api/store/v3/apps/218");
    ASSERT_TRUE(second && second->apps.size() == 1u);
    EXPECT_EQ(second->apps[0]->valueForKey("bundleIdentifier"), pf::Value("com.harrowgate.ledger"));

    // An unknown ID, a non-number, a negative number and a number beyond the 64-bit range must all
    // give 404 with the JSON error "app_not_found".
    for (const char* path : {"/api/store/v3/apps/999", "/api/store/v3/apps/abc", "/api/store/v3/apps/-1",
                             "/api/store/v3/apps/99999999999999999999"}) {
        const auto result = client()->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        const auto json = nlohmann::json::parse(result->body, nullptr, false);
        ASSERT_TRUE(json.is_object() && json.contains("errors")) << result->body;
        EXPECT_EQ(json["errors"][0]["code"], "app_not_found") << path;
    }
}

TEST_F(StoreCatalogueTest, TheVendorArchiveIsSignedResumableAndCanBeServedTampered) {
    const std::string whole = rootFile(kArchive);
    const std::string encoded = "/apps/217/versions/42/Tidewell%20Vavorav.zip";

    // A transfer cut short resumes with a range, and the pieces make the whole.
    server->setFault(kArchive, StoreFault::cut(1000, 1));
    const auto cut = client()->Get(encoded);
    EXPECT_TRUE(!cut || cut->body.size() < whole.size());
    // A resumed request for bytes 1000 onwards must get 206. For a 50000-byte archive,
    // Content-Range must read "bytes 1000-49999/50000".
    const auto rest = client()->Get(encoded, {{"Range", "bytes=1000-"}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->get_header_value("Content-Range"),
              "bytes 1000-" + std::to_string(whole.size() - 1) + "/" + std::to_string(whole.size()));
    // The first 1000 bytes of the original plus the resumed body must rebuild the whole archive
    // exactly.
    EXPECT_EQ(whole.substr(0, 1000) + rest->body, whole);

    // The archive holds the signed bundle, which runs.
    const std::string bundle = unpackArchive(encoded, "good");
    EXPECT_EQ(verifySignature(bundle), 0);
    const auto vendor = pf::Bundle::bundleWithPath(bundle);
    ASSERT_TRUE(vendor && vendor->executablePath());
    EXPECT_EQ(vendor->bundleIdentifier(), "com.tidewell.vavorav");
    EXPECT_TRUE(vendor->pathForResource("AppIcon", "png"));
    // The unpacked executable must run, exit successfully, and print exactly one start-up line.
    pf::ProcessLaunch launch{*vendor->executablePath(), {}};
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    const auto run = pf::Process::run(launch);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded());
    EXPECT_EQ(run->standardOutput.stringView(), "Tidewell Vavorav 4.2 started\n");

    // Forced, the same path serves the bundle that was changed after signing.
    server->setFault(kArchive, StoreFault::substituteFile("/apps/217/tampered/Tidewell Vavorav.zip", 1));
    // The signature check on the changed bundle must report a nonzero status.
    EXPECT_NE(verifySignature(unpackArchive(encoded, "tampered")), 0);
    const auto after = client()->Get(encoded);  // the fault was used up
    ASSERT_TRUE(after);
    // With the fault used up, the next request gets the original archive byte for byte.
    EXPECT_EQ(after->body, whole);
}

}  // namespace
}  // namespace store
