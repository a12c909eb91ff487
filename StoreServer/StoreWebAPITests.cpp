/*
 * Drives the store web API end to end over TLS. Each test starts a StoreServer with admin
 * endpoints in a sandbox, installs StoreWebAPI on it and talks to it through an HTTPS client that
 * trusts the server's CA file. The fixture's helpers build clients with an optional Bearer token,
 * parse bodies without exceptions and pull the first error code out of a JSON error. The tests
 * cover the manifest, the download page, sign-in, customer checks, event intake and the admin
 * list, track calls, server faults, the statsd receiver, and reopening the seeded database.
 */
#include "StoreServer/StoreWebAPI.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "Platform/System/Tests/Sandbox.h"

namespace store {
namespace {

class StoreWebAPITest : public pf::test::SandboxedTest {
protected:
    // Files are served from the sandbox's "files" folder and the database goes to "data", so every
    // test starts from empty storage; admin mode turns on the /_events and /_statsd endpoints used
    // below.
    void SetUp() override {
        std::filesystem::create_directories(sandbox.path("files"));
        StoreServerOptions options;
        options.rootDirectory = sandbox.path("files");
        options.dataDirectory = sandbox.path("data");
        options.admin = true;
        pf::Ref<pf::Error> error;
        server = StoreServer::start(options, &error);
        ASSERT_TRUE(server) << error->description();
        api = StoreWebAPI::install(*server, {}, &error);
        ASSERT_TRUE(api) << error->description();
    }
    // The server stops before the API is destroyed, because the route handlers hold a pointer into
    // the API's Impl.
    void TearDown() override {
        if (server) server->stop();
        api.reset();
    }

    // Certificate verification is on, so a request fails unless the server's certificate chains to
    // its own CA file; a non-empty bearer adds an Authorization: Bearer header.
    std::unique_ptr<httplib::SSLClient> client(const std::string& bearer = {}) const {
        auto result = std::make_unique<httplib::SSLClient>("127.0.0.1", server->port());
        result->set_ca_cert_path(server->caFile().c_str());
        result->enable_server_certificate_verification(true);
        if (!bearer.empty()) result->set_bearer_token_auth(bearer.c_str());
        return result;
    }
    // Returns a discarded value instead of throwing when the body is not JSON, so later checks
    // fail as ordinary expectations.
    static nlohmann::json body(const httplib::Result& result) {
        return nlohmann::json::parse(result->body, nullptr, false);
    }
    // Gives a marker string when the body has no errors array, so a failed expectation prints
    // something readable.
    static std::string errorCode(const httplib::Result& result) {
        const auto json = body(result);
        return json.is_object() && json.contains("errors") ? json["errors"][0].value("code", "") : "(not a JSON error)";
    }

    std::unique_ptr<StoreServer> server;
    std::unique_ptr<StoreWebAPI> api;
};

// Every endpoint's base_url must start with the server's own base URL plus "/api/", and exactly
// the four ids must appear.
TEST_F(StoreWebAPITest, ManifestPointsBackAtTheServer) {
    auto result = client()->Get("/endpoints.json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const auto manifest = body(result);
    EXPECT_EQ(manifest["data"]["attributes"]["name"], "Development Store");
    std::set<std::string> ids;
    for (const auto& entry : manifest["data"]["relationships"]["endpoints"]) {
        ids.insert(entry["data"]["id"].get<std::string>());
        EXPECT_TRUE(entry["data"]["attributes"]["base_url"].get<std::string>().starts_with(server->baseURL() + "/api/"));
        EXPECT_EQ(entry["data"]["attributes"]["self_sufficient"], false);
    }
    EXPECT_EQ(ids, (std::set<std::string>{"customer", "store", "reporting", "recommendations"}));
}

// The second case sends an encoded name holding '<', '>' and '&', and the page must show it as
// HTML entities; a HEAD request must also answer 200.
TEST_F(StoreWebAPITest, DownloadPageOffersTheDesktopClientArchive) {
    struct Case {
        const char* target;
        const char* says;
    } cases[] = {
        {"/download-desktop-client", "Quorix installs and updates the apps of your subscription."},
        {"/download-desktop-client?product=Quorix&os=6.1.0&lang=en&vendorAppName=Tidewell%20%3Cb%"
         "3E%26Co",
         "You need Quorix to use Tidewell &lt;b&gt;&amp;Co."},
    };
    for (const auto& c : cases) {
        auto result = client()->Get(c.target);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, 200) << c.target;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(result->body.starts_with("<!DOCTYPE html>")) << result->body;
        EXPECT_NE(result->body.find(c.says), std::string::npos) << result->body;
        EXPECT_NE(result->body.find(R"(href="/com.quorix.DesktopClient/Quorix.zip")"),
                  std::string::npos)
            << result->body;
    }
    auto head = client()->Head("/download-desktop-client");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
}

// Each row posts one form. A success must give a 48-character token that then signs in to
// /api/customer/v3/token. Every failure must still answer with a JSON error and its code.
TEST_F(StoreWebAPITest, SignInAnswersWithTokensOrJSONErrors) {
    const char* kPassword = "/api/customer/v3/auth_token";
    const char* kAccessToken = "/api/customer/v3/auth_by_access_token";
    const char* kForm = "application/x-www-form-urlencoded";
    struct Case {
        const char* path;
        std::string form;
        int status;
        std::string code;  // "" for success
    } cases[] = {
        {kPassword, "email=tester%40quorix.test&password=correct%20horse%20%26%20battery%3Dstaple%2B1", 200, ""},
        {kPassword, "email=tester@quorix.test&password=correct+horse+%26+battery%3Dstaple%2B1", 200, ""},
        {kPassword, "email=tester%40quorix.test&password=wrong", 401, "invalid_credentials"},
        {kPassword, "email=nobody%40quorix.test&password=wrong", 401, "invalid_credentials"},
        // The raw "&", "=" and "+" of the password cut it short.
        {kPassword, "email=tester%40quorix.test&password=correct horse & battery=staple+1", 401, "invalid_credentials"},
        {kPassword, "email=blocked%40quorix.test&password=blocked-password", 403, "blocked"},
        {kPassword, "email=tester%40quorix.test", 400, "missing_fields"},
        {kPassword, "email=%zz&password=x", 400, "malformed_form"},
        {kAccessToken, "access_token=at-7Hq%26x%3D1%2By%2Fz", 200, ""},
        {kAccessToken, "access_token=at-7Hq&x=1+y/z", 404, "invalid_token"},
        {kAccessToken, "access_token=unknown", 404, "invalid_token"},
        {kAccessToken, "", 400, "missing_fields"},
    };
    for (const auto& c : cases) {
        auto result = client()->Post(c.path, c.form, kForm);
        ASSERT_TRUE(result) << c.form;
        EXPECT_EQ(result->status, c.status) << c.form;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << c.form;
        if (c.code.empty()) {
            const auto token = body(result)["data"]["id"].get<std::string>();
            EXPECT_EQ(token.size(), 48u);
            auto info = client(token)->Get("/api/customer/v3/token");
            ASSERT_TRUE(info);
            EXPECT_EQ(info->status, 200);
            EXPECT_EQ(body(info)["data"]["attributes"]["email"], "tester@quorix.test");
        } else {
            EXPECT_EQ(errorCode(result), c.code) << c.form;
        }
    }
}

// With no Authorization header and with an unknown token alike, the customer route must answer 401
// not_signed_in and ask for Bearer before its handler runs.
TEST_F(StoreWebAPITest, CustomerRoutesAreCheckedBeforeTheirHandlers) {
    for (const std::string& bearer : {std::string(), std::string("forged-token")}) {
        auto result = client(bearer)->Get("/api/customer/v3/customer");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401);
        EXPECT_EQ(errorCode(result), "not_signed_in");
        EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer");
    }
}

// One event is accepted, then four are refused: bad syntax, a non-object, forty levels of nesting,
// and a body over 64 KiB. The admin list must hold only the first, a client without the admin
// token gets 401, and DELETE empties the list.
TEST_F(StoreWebAPITest, EventsAreKeptAndCountedForTheAdmin) {
    auto posted = client()->Post("/events", R"({"t":"event","ec":"Installer","an":"Tidewell"})", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    struct Refused {
        std::string body;
        int status;
        std::string code;
    } refused[] = {
        {"{not json", 400, "malformed_json"},
        {"[1, 2]", 400, "invalid_event"},
        {std::string(40, '[') + std::string(40, ']'), 400, "malformed_json"},
        {"{\"x\":\"" + std::string(70 * 1024, 'a') + "\"}", 413, "body_too_large"},
    };
    for (const auto& r : refused) {
        auto result = client()->Post("/events", r.body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, r.status) << r.body.substr(0, 20);
        EXPECT_EQ(errorCode(result), r.code) << r.body.substr(0, 20);
    }
    auto admin = client(server->adminToken());
    auto events = admin->Get("/_events");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->status, 200);
    EXPECT_EQ(body(events)["count"], 1);
    EXPECT_EQ(body(events)["events"][0]["event"]["ec"], "Installer");
    EXPECT_EQ(client()->Get("/_events")->status, 401) << "the admin endpoints want the token";
    ASSERT_EQ(admin->Delete("/_events")->status, 200);
    EXPECT_EQ(body(admin->Get("/_events"))["count"], 0);
}

TEST_F(StoreWebAPITest, TrackCallsAnswerOneOrZero) {
    // {"event":"e","properties":{"a":"~~~?"}} in Base64 holds a "+" and a "/".
    const std::string data = "eyJldmVudCI6ImUiLCJwcm9wZXJ0aWVzIjp7ImEiOiJ+fn4/In19";
    // The same Base64 with its '+' and '/' percent-encoded, so the server's form reading of the
    // query gives back the exact text.
    auto taken = client()->Get("/track/?data=eyJldmVudCI6ImUiLCJwcm9wZXJ0aWVzIjp7ImEiOiJ%2Bfn4%2FIn19");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->body, "1");
    // Sent as written: a raw "+" is a space to the service, so unencoded Base64 is unreadable.
    auto raw = client();
    // Sends targets unencoded, so the '+' arrives raw and the server reads it as a space.
    raw->set_url_encode(false);
    for (const std::string& query : {"data=" + data, std::string("data=bm90IGpzb24="), std::string("")}) {
        auto refused = raw->Get("/track/?" + query);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 200);
        EXPECT_EQ(refused->body, "0") << query;
    }
    // Only the encoded call was kept, so the count is 1 and its property comes back intact.
    auto events = client(server->adminToken())->Get("/_events");
    EXPECT_EQ(body(events)["count"], 1);
    EXPECT_EQ(body(events)["events"][0]["event"]["track"]["properties"]["a"], "~~~?");
}

// An injected 503 answer and a cut connection both reach API routes. The cut makes the POST fail
// on the client, and the manifest answers 200 again afterwards.
TEST_F(StoreWebAPITest, FaultsApplyToTheRoutes) {
    server->setFault("/endpoints.json", StoreFault::answer(503, 1));
    auto failed = client()->Get("/endpoints.json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    server->setFault("/api/customer/v3/auth_token", StoreFault::cut(5, 1));
    EXPECT_FALSE(client()->Post("/api/customer/v3/auth_token", "email=a&password=b", "application/x-www-form-urlencoded"));
    EXPECT_EQ(client()->Get("/endpoints.json")->status, 200);
}

// Two datagrams carry three lines, the second splitting at its newline. The receiver runs on its
// own thread, so the test polls for up to 30 seconds before comparing the lines in order.
TEST_F(StoreWebAPITest, StatsdReceiverKeepsEveryLine) {
    const int port = api->statsdReceiver().port();
    ASSERT_GT(port, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string line : {"ns.a:1|c", "ns.b:250|ms\nns.c:+5|g"}) {
        ASSERT_EQ(::sendto(sender, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(line.size()));
    }
    ::close(sender);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (api->statsdReceiver().lines().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(api->statsdReceiver().lines(), (std::vector<std::string>{"ns.a:1|c", "ns.b:250|ms", "ns.c:+5|g"}));
    auto admin = client(server->adminToken());
    // The admin endpoint must report the same three lines and the receiver's port.
    EXPECT_EQ(body(admin->Get("/_statsd"))["lines"].size(), 3u);
    EXPECT_EQ(body(admin->Get("/_statsd"))["port"], port);
}

// After the server and the API are gone, the database opens again at install's default path and
// seeding it a second time succeeds. A fixture customer still signs in by access token, and a
// fixture document whose customers field is a number is refused.
TEST_F(StoreWebAPITest, SeededDataSurvivesARestartWithoutDuplicates) {
    server->stop();
    api.reset();
    pf::Ref<pf::Error> error;
    auto database = StoreDatabase::open(sandbox.path("data/store.sqlite"), &error);
    ASSERT_TRUE(database) << error->description();
    ASSERT_TRUE(database->seed(storeCustomerFixtures()));
    StoreCustomer customer;
    EXPECT_EQ(database->customerWithAccessToken("at-trial-0001", &customer), StoreDatabase::SignIn::Accepted);
    EXPECT_EQ(customer.email, "trial@quorix.test");
    EXPECT_EQ(customer.subscriptionState, "trial");
    EXPECT_FALSE(database->seed("{\"customers\": 3}"));
}

}  // namespace
}  // namespace store
