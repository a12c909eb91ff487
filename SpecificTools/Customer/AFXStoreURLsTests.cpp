/*
 * Tests the store URL builders. The discovery and agent command URLs are checked as exact text.
 * Redirect URLs are split into their query items to check the program and customer context. The
 * update feed is checked against the shared defaults. One test drives the desktop-client error
 * recoveries and fetches the page they open from the development store over HTTPS. The fixture
 * isolates each test in a sandbox, restores PATH and clears the store-host variable afterwards. It
 * can also replace xdg-open with a recording script, write minimal program bundles, and decode a
 * query into a multimap.
 */
#include "SpecificTools/Customer/AFXStoreURLs.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

namespace {

// recordOpenedURLs sets `opened` and `savedPath`. openedURL reads `opened`, and TearDown reads
// `savedPath`.
class AFXStoreURLsTest : public pf::test::SandboxedTest {
protected:
    // Runs after every test, so environment changes made inside one test do not leak into the
    // next. PATH is restored only when recordOpenedURLs saved a value.
    void TearDown() override {
        unsetenv("QUORIX_STORE_HOST");
        if (savedPath)
            setenv("PATH", savedPath->c_str(), 1);
    }

    // Puts an xdg-open of ours first on PATH that writes the URL it was given to a file, so
    // what the user's browser would have been asked to open can be read back (openedURL()).
    void recordOpenedURLs() {
        // The fake opener lives inside the sandbox, so it is removed along with it.
        const std::string bin = sandbox.path("bin");
        std::filesystem::create_directories(bin);
        opened = sandbox.path("opened");
        // The script writes a ".part" file and then renames it. openedURL waits only for the final
        // name, so it never reads a half-written line.
        std::ofstream(bin + "/xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened << ".part' && mv '" << opened
            << ".part' '" << opened << "'\n";
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        // Saved before PATH is replaced so TearDown can restore it; it stays nullopt when PATH was
        // unset.
        savedPath =
            std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt;
        // The sandbox's bin directory comes first, so its xdg-open is found before any system one.
        // /usr/bin and /bin stay available for sh, printf and mv.
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    }
    // The URL the opener received, once it has run; nullopt if it never did.
    std::optional<std::string> openedURL() const {
        // Polls every 10 ms for up to 30 seconds, because the opener runs as a separate process
        // and may finish after the call that started it has returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(opened)) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(opened);
        std::string line;
        // Only the first line is read, since the script writes exactly one URL followed by a
        // newline.
        std::getline(in, line);
        return line;
    }

    // Writes a bundle holding only an Info.plist with CFBundleIdentifier and CFBundleName. The
    // redirect tests use these to tell the desktop client from another program and to read the
    // program's name.
    pf::Ref<pf::Bundle> makeBundle(const std::string& name, const std::string& identifier) {
        const std::string path = sandbox.path(name + ".app");
        std::filesystem::create_directories(path + "/Contents/MacOS");
        std::ofstream(path + "/Contents/Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)"
            << identifier << "</string><key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
        return pf::Bundle::bundleWithPath(path);
    }

    // The query items of a URL, decoded.
    static std::multimap<std::string, std::string> items(const pf::URL& url) {
        std::multimap<std::string, std::string> result;
        // A URL without a query yields an empty map.
        std::string_view query = url.query().value_or("");
        while (!query.empty()) {
            const std::size_t end = query.find('&');
            const std::string_view item = query.substr(0, end);
            // The last item has no "&" after it, so the rest becomes empty and the loop ends.
            query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
            const std::size_t equals = item.find('=');
            // Key and value are split at the first "=" and decoded separately. This lets a value
            // that itself holds "&", "=" or "+" be compared in its original text.
            result.emplace(pf::URL::percentDecode(item.substr(0, equals)), pf::URL::percentDecode(item.substr(equals + 1)));
        }
        return result;
    }

    std::string opened;
    std::optional<std::string> savedPath;
};

// status stays 0, and contentType and body stay empty, unless the transfer succeeds.
struct HTTPAnswer {
    long status = 0;
    std::string contentType;
    std::string body;
};

// A GET over HTTPS with a libcurl handle of its own, trusting the store's CA.
HTTPAnswer get(const std::string& url, const std::string& caFile) {
    HTTPAnswer answer;
    // Each call creates and frees its own easy handle, so no libcurl state is carried between
    // requests.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // "*" turns off proxies for every host, so a proxy set in the environment cannot sit between
    // the test and the development store.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    // Status and content type are read only after a successful transfer; on failure the zero
    // status shows up in the assertions below.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        const char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type)
            answer.contentType = type;
    }
    curl_easy_cleanup(curl);
    return answer;
}

// The expected text fixes the argument order: collection_id first, then app_id, sender_domain and
// sender, each only when given. "Mail & Web" shows spaces encoded as %20 and "&" as %26.
TEST_F(AFXStoreURLsTest, DiscoveryURLTheInstallerOpens) {
    EXPECT_EQ(afx_openAppsDiscoveryURLForCollection(std::nullopt, 217, "Installer", "install-tidewell-vavorav").absoluteString(),
              "quorixdiscovery://open_collection?collection_id=0&app_id=217&sender_domain=Installer&sender=install-tidewell-vavorav");
    EXPECT_EQ(afx_openAppsDiscoveryURLWithDomain("Mail & Web").absoluteString(),
              "quorixdiscovery://open_collection?collection_id=0&sender_domain=Mail%20%26%20Web");
    EXPECT_EQ(afx_openAppsDiscoveryURLForCollection(12, std::nullopt, std::nullopt, std::nullopt).absoluteString(),
              "quorixdiscovery://open_collection?collection_id=12");
    // The agent commands use the agent scheme, while preferences use the desktop-client scheme.
    EXPECT_EQ(afx_restoreIntegrityURL().absoluteString(), "quorix://restore-system-integrity");
    EXPECT_EQ(afx_launchUIManagementServiceURL().absoluteString(), "quorix://launch-menu-bar-for-ui-management");
    EXPECT_EQ(afx_openPreferencesURL().absoluteString(), "quorixdiscovery://open_preferences");
}

TEST_F(AFXStoreURLsTest, RedirectURLsCarryTheProgramAndTheCustomer) {
    // Four languages are listed, but the expected "lang" keeps only the first three, with "_"
    // turned into "-": "de_DE:fr:es:it" becomes "de-DE,fr,es".
    setenv("LANGUAGE", "de_DE:fr:es:it", 1);
    setenv("QUORIX_STORE_HOST", "https://store.example", 1);
    auto customer = AFXCustomer::make({AFXCustomerID::make("ann+test@example.com", AFXEnvironmentID::defaultEnvironmentID()),
                                       "1", "t", AFXCustomerSubscriptionStateGracePeriod, pf::Date(0), std::nullopt,
                                       std::nullopt, false, nullptr});
    // The token contains "&", "=" and "+", so it checks that values are encoded and come back
    // unchanged after decoding.
    const AFXCustomerURLInfo info{customer, "a&b=c+d"};

    auto vendor = afx_requestURLForURLString("https://store.example/view-account", info,
                                             *makeBundle("Tidewell Vavorav", "com.tidewell.vavorav"));
    ASSERT_TRUE(vendor);
    // The prefix checks that "product" comes first, directly after the page's "?".
    EXPECT_TRUE(vendor->absoluteString().starts_with("https://store.example/view-account?product=Quorix&"));
    const auto vendorItems = items(*vendor);
    const std::multimap<std::string, std::string> expected = {
        {"product", "Quorix"}, {"os", KTSystemInfo::OSVersion()}, {"lang", "de-DE,fr,es"},
        {"vendorAppName", "Tidewell Vavorav"}, {"activationStatus", "grace"}, {"email", "ann+test@example.com"},
        {"access_token", "a&b=c+d"}};
    EXPECT_EQ(vendorItems, expected);
    // Checks the raw text as well, so the commas must appear as %2C rather than bare.
    EXPECT_NE(vendor->absoluteString().find("lang=de-DE%2Cfr%2Ces&"), std::string::npos) << vendor->absoluteString();

    // With the desktop client's identifier, "version" replaces "vendorAppName". With no customer
    // info, no email item appears.
    auto client = items(*afx_requestURLForURLString("https://store.example/p", std::nullopt,
                                                    *makeBundle("Quorix", "com.quorix.DesktopClient")));
    EXPECT_EQ(client.count("vendorAppName"), 0u);
    EXPECT_EQ(client.find("version")->second, "1.9.8");
    EXPECT_EQ(client.count("email"), 0u);

    // A state without web text and an empty token are left out.
    auto undefined = AFXCustomer::make({customer->identifier(), "1", "t", 0, pf::Date(0), std::nullopt, std::nullopt, false, nullptr});
    auto plain = items(*afx_requestURLForURLString("https://store.example/p", AFXCustomerURLInfo{undefined, ""},
                                                   *makeBundle("Other", "com.other")));
    EXPECT_EQ(plain.count("activationStatus"), 0u);
    EXPECT_EQ(plain.count("access_token"), 0u);
    // Text with spaces does not parse as a URL, so nullopt is expected rather than a URL.
    EXPECT_FALSE(afx_requestURLForURLString("not a url with spaces", std::nullopt));
}

TEST_F(AFXStoreURLsTest, RedirectPagesLiveOnTheStoreHost) {
    // The host ends with "/" while the expected prefix has a single slash before the page, so the
    // slash must not be doubled.
    setenv("QUORIX_STORE_HOST", "https://store.example/", 1);
    EXPECT_TRUE(afx_onlineHelpURL().absoluteString().starts_with("https://store.example/online-help?product=Quorix&"));
    const std::string facebook = afx_customerURLOnSignInWithFacebook().absoluteString();
    // The page path already has a query, so the context items must follow after "&" instead of a
    // second "?".
    EXPECT_TRUE(facebook.starts_with("https://store.example/authorization?authService=facebook&product=Quorix&")) << facebook;
    // The "&" inside the address must be encoded, or items() would split the email into two items.
    const auto restore = items(afx_customerURLOnRestoreCredentialsWithEmail("ann&bob@example.com"));
    EXPECT_EQ(restore.find("email")->second, "ann&bob@example.com");
    EXPECT_EQ(items(afx_customerURLOnRestoreCredentialsWithEmail("")).count("email"), 0u);
    // Plain http is never taken for the store's host.
    setenv("QUORIX_STORE_HOST", "http://store.example", 1);
    // With an http override the URL must still be https and on a different host.
    EXPECT_EQ(afx_siteApplicationsURL().scheme(), "https");
    EXPECT_NE(afx_siteApplicationsURL().host(), "store.example");
}

// The first option of each desktop-client error opens the store's download page, the one
// the redirect-URL builder makes, and the development store answers it with the page.
TEST_F(AFXStoreURLsTest, DesktopClientErrorsOpenTheDownloadPageTheStoreServes) {
    // ServicesStore::shared() supplies the development store's base URL and the CA file that get
    // trusts.
    const auto& store = afx::test::ServicesStore::shared();
    setenv("QUORIX_STORE_HOST", store.baseURL().c_str(), 1);
    recordOpenedURLs();
    // Built once here, then compared with what each error's first option opens.
    const std::string page = afx_customerURLOnDownloadQuorix().absoluteString();
    EXPECT_TRUE(page.starts_with(store.baseURL() + "/download-desktop-client?product=Quorix&"))
        << page;
    for (auto make : {afx_missingDesktopClient, afx_corruptedDesktopClient, afx_oldDesktopClient}) {
        // Deleting the previous result makes openedURL wait for this error's opener instead of
        // returning the last one's file.
        std::filesystem::remove(opened);
        // Option 0 is the first recovery option. The call is expected to return false, and the
        // opener's file shows which page was opened.
        EXPECT_FALSE(kt_recoverWithIndexOfOption(make(), 0));
        const std::optional<std::string> url = openedURL();
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, page);
        // Fetches exactly the URL the opener received, so the store must serve the page the
        // builder made.
        const HTTPAnswer answer = get(*url, store.caFile());
        EXPECT_EQ(answer.status, 200) << *url;
        EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
        EXPECT_NE(answer.body.find("<title>Download Quorix</title>"), std::string::npos)
            << answer.body;
        EXPECT_NE(answer.body.find(R"(href="/com.quorix.DesktopClient/Quorix.zip")"),
                  std::string::npos)
            << answer.body;
    }
}

// The defaults persist through the test, so each step builds on the last: first test only, then
// both. The query keeps beta ahead of test even though beta was set second.
TEST_F(AFXStoreURLsTest, UpdateFeedFollowsTheSharedDefaults) {
    setenv("QUORIX_STORE_HOST", "https://store.example", 1);
    EXPECT_EQ(afx_internalUpdatesFeedURL().absoluteString(), "https://store.example/com.quorix.DesktopClient.xml");
    afx_standardUserDefaults()->setObject(true, "AllowTestInternalUpdates");
    EXPECT_EQ(afx_internalUpdatesFeedURL().absoluteString(), "https://store.example/com.quorix.DesktopClient.xml?test=1");
    afx_standardUserDefaults()->setObject(true, "AllowBetaInternalUpdates");
    EXPECT_EQ(afx_internalUpdatesFeedURL().absoluteString(),
              "https://store.example/com.quorix.DesktopClient.xml?beta=1&test=1");
}

}  // namespace
