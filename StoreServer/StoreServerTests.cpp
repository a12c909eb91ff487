/*
 * Tests for the development store's HTTPS server, its certificate authority and the store program.
 * The fixture starts a server with admin endpoints on, over a sandbox holding one 300000-byte
 * random file, and every request goes through a client that verifies the server against caFile().
 * The file tests cover validators, ranges, path confinement, injected faults, the admin JSON
 * endpoints, body caps and handlers. The authority tests check the key and certificate files and
 * the loopback-only name limit with OpenSSL directly. The program tests launch the executable and
 * read the lines it announces on standard output.
 */
#include "StoreServer/StoreServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "StoreServer/StoreCertificateAuthority.h"

namespace store {
namespace {

// A seeded generator makes the bytes the same on every run, and each byte keeps the low 8 bits of
// one 32-bit output; seed 1 fills app.zip and seed 2 its replacement, so the two contents differ.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Parent folders are made first, so nested paths such as "outside/secret.txt" need no setup. The
// temporary stream is flushed and closed at the end of the statement, before any request can read
// the file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh sandbox and a fresh server, so faults, handlers and the request log never
// carry over from one test to the next.
class StoreServerTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        // The word "secret" lies outside the root; the path tests check that it never shows up in
        // any response body.
        root = sandbox.path("files");
        content = randomBytes(300000, 1);
        writeFile(root + "/app.zip", content);
        writeFile(sandbox.path("outside/secret.txt"), "secret");
        StoreServerOptions options;
        options.rootDirectory = root;
        // A data folder inside the sandbox keeps the certificate authority out of the per-user
        // default and makes it new for every test.
        options.dataDirectory = sandbox.path("data");
        // With admin on, the server makes a random token, which client() presents.
        options.admin = true;
        pf::Ref<pf::Error> error;
        server = StoreServer::start(options, &error);
        // An assertion in SetUp ends the test before the body runs, and `error` is only
        // dereferenced when start() has failed.
        ASSERT_TRUE(server) << error->description();
    }

    // A client that trusts the server and presents its admin token.
    std::unique_ptr<httplib::SSLClient> client() const {
        // Each call opens a new connection, so one test can mix clients that do and do not present
        // the token.
        auto result = anonymousClient(*server);
        result->set_bearer_token_auth(server->adminToken().c_str());
        return result;
    }
    static std::unique_ptr<httplib::SSLClient> anonymousClient(const StoreServer& server) {
        auto result = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
        result->set_ca_cert_path(server.caFile().c_str());
        result->enable_server_certificate_verification(true);
        // Thirty seconds bounds any response that a fault makes hang, so a broken stall fails the
        // test instead of blocking it.
        result->set_read_timeout(30, 0);
        return result;
    }

    std::string root;
    std::string content;
    std::unique_ptr<StoreServer> server;
};

// One file is checked through three requests: a full GET with its validators, a HEAD that
// announces the same length with no body, and a conditional GET with the returned ETag, which gets
// 304.
TEST_F(StoreServerTest, ServesFilesWithValidatorsOverVerifiedTLS) {
    auto result = client()->Get("/app.zip");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->body == content);
    // The type follows from the file's ".zip" extension.
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/zip");
    EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_FALSE(result->get_header_value("ETag").empty());
    EXPECT_TRUE(result->get_header_value("Last-Modified").ends_with(" GMT"));

    auto head = client()->Head("/app.zip");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_TRUE(head->body.empty());

    auto notModified = client()->Get("/app.zip", {{"If-None-Match", result->get_header_value("ETag")}});
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304);
}

TEST_F(StoreServerTest, RangesAndIfRange) {
    // Both validators are read once so the If-Range cases can present the current ones as well as
    // stale ones.
    const std::string etag = client()->Head("/app.zip")->get_header_value("ETag");
    const std::string lastModified = client()->Head("/app.zip")->get_header_value("Last-Modified");
    const std::size_t size = content.size();
    struct Case {
        std::string range;
        std::string ifRange;
        int status;
        std::size_t offset;
        std::size_t length;
    };
    // The size is 300000. "bytes=-500" means the last 500 bytes, offset 299500.
    // "bytes=299990-400000" is clamped to the last byte, so it yields 10 bytes. A start at or past
    // the size gets 416.
    const Case cases[] = {
        {"bytes=0-9", "", 206, 0, 10},
        {"bytes=1000-", "", 206, 1000, size - 1000},
        {"bytes=-500", "", 206, size - 500, 500},
        {"bytes=299990-400000", "", 206, 299990, 10},
        {"bytes=300000-", "", 416, 0, 0},       // starts at the end
        {"bytes=999999-", "", 416, 0, 0},       // far past it: must not spin
        {"bytes=-0", "", 416, 0, 0},
        {"bytes=0-1,5-6", "", 200, 0, size},    // several ranges: the whole file
        // Headers the HTTP library cannot parse are refused before any handler runs.
        {"bytes=9-2", "", 416, 0, 0},
        {"items=0-9", "", 416, 0, 0},
        {"bytes=100-", etag, 206, 100, size - 100},
        {"bytes=100-", "\"stale\"", 200, 0, size},
        {"bytes=100-", "W/" + etag, 200, 0, size},  // weak tags never match
        {"bytes=100-", lastModified, 206, 100, size - 100},
        {"bytes=100-", "Thu, 01 Jan 1970 00:00:00 GMT", 200, 0, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range + " If-Range: " + c.ifRange);
        httplib::Headers headers{{"Range", c.range}};
        if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
        auto result = client()->Get("/app.zip", headers);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        if (c.status == 416) {
            if (c.range.starts_with("bytes=") && c.range != "bytes=9-2") {
                EXPECT_EQ(result->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
            }
            continue;
        }
        // For the 200 cases the offset is 0 and the length is the size, so substr gives the whole
        // file.
        EXPECT_TRUE(result->body == content.substr(c.offset, c.length)) << result->body.size();
        if (c.status == 206) {
            // The last byte is offset + length - 1. For "bytes=1000-" that is 1000 + 299000 - 1 =
            // 299999, giving "bytes 1000-299999/300000".
            EXPECT_EQ(result->get_header_value("Content-Range"),
                      "bytes " + std::to_string(c.offset) + "-" + std::to_string(c.offset + c.length - 1) + "/" +
                          std::to_string(size));
        }
    }
}

// Renaming over app.zip swaps the file while the server keeps running. Its ETag changes, so an
// If-Range with the old tag gets the whole new file (200) instead of a range spliced from the old
// one.
TEST_F(StoreServerTest, ReplacedFileGetsNewValidators) {
    const std::string before = client()->Head("/app.zip")->get_header_value("ETag");
    writeFile(root + "/app.zip.new", randomBytes(content.size(), 2));
    std::filesystem::rename(root + "/app.zip.new", root + "/app.zip");
    auto result = client()->Get("/app.zip", {{"Range", "bytes=10-"}, {"If-Range", before}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->get_header_value("ETag"), before);
    EXPECT_EQ(result->body.size(), content.size());
}

TEST_F(StoreServerTest, PathsNeverLeaveTheRoot) {
    std::filesystem::create_directories(root + "/folder");
    writeFile(root + "/folder/inner.txt", "inner");
    // The links and the FIFO are made after the server has started. A link that stays inside the
    // root is served; links that leave it, by directory, absolute target or relative target, are
    // refused.
    std::filesystem::create_directory_symlink(sandbox.path("outside"), root + "/out");
    std::filesystem::create_symlink(sandbox.path("outside/secret.txt"), root + "/absolute-link");
    std::filesystem::create_symlink("../outside/secret.txt", root + "/relative-link");
    std::filesystem::create_symlink("folder/inner.txt", root + "/inside-link");
    // A FIFO is not a regular file, and it gets 404 like folders do. A request for it must not
    // block on opening it.
    mkfifo((root + "/fifo").c_str(), 0600);
    struct Case {
        std::string path;
        int status;
    };
    // "/folder/../app.zip" resolves inside the root yet gets 403, so a dot-dot segment is refused
    // on its own, spelled plainly or percent-encoded in either case.
    const Case cases[] = {
        {"/folder/inner.txt", 200},
        {"/inside-link", 200},
        {"/folder/../app.zip", 403},
        {"/../outside/secret.txt", 403},
        {"/%2e%2e/outside/secret.txt", 403},
        {"/folder/%2E%2E/%2E%2E/outside/secret.txt", 403},
        {"/out/secret.txt", 403},
        {"/absolute-link", 403},
        {"/relative-link", 403},
        {"/folder", 404},
        {"/", 404},
        {"/fifo", 404},
        {"/missing.zip", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = client()->Get(c.path);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        // This holds for every case, including the refused ones, so no error page may echo the
        // file's contents either.
        EXPECT_EQ(result->body.find("secret"), std::string::npos);
    }
}

TEST_F(StoreServerTest, FaultsMisbehaveAsToldAndCountDown) {
    // The second argument is a count: two answers of 410, after which the fault is used up and the
    // real file comes back.
    server->setFault("/app.zip", StoreFault::answer(410, 2));
    EXPECT_EQ(client()->Get("/app.zip")->status, 410);
    EXPECT_EQ(client()->Get("/app.zip")->status, 410);
    EXPECT_EQ(client()->Get("/app.zip")->status, 200);

    // A cut connection: the client sees a transfer error, never a short success.
    server->setFault("/app.zip", StoreFault::cut(1000, 1));
    std::string received;
    // The receiver appends every chunk, so `received` holds what arrived before the cut even
    // though the request as a whole fails.
    auto cut = client()->Get("/app.zip", [&](const char* data, std::size_t size) {
        received.append(data, size);
        return true;
    });
    EXPECT_FALSE(cut);
    EXPECT_EQ(received, content.substr(0, 1000));

    // Too short an announced length: the client gets exactly the announced bytes.
    server->setFault("/app.zip", StoreFault::wrongLength(-100, 1));
    // With an announced length 100 bytes short, the client stops reading at that length and
    // reports success with 299900 bytes.
    auto shortened = client()->Get("/app.zip");
    ASSERT_TRUE(shortened);
    EXPECT_TRUE(shortened->body == content.substr(0, content.size() - 100));
    // Too long a one: the connection closes after the real bytes.
    server->setFault("/app.zip", StoreFault::wrongLength(100, 1));
    // With a length 100 bytes too long, the client waits for bytes that never come until the
    // connection closes, which it reports as an error.
    EXPECT_FALSE(client()->Get("/app.zip"));

    // Dripping changes the pace, not the bytes.
    writeFile(root + "/small.txt", "dripping slowly");
    // Only the pace changes, so the 15-byte body arrives intact.
    server->setFault("/small.txt", StoreFault::drip(4, std::chrono::milliseconds(1), 1));
    auto dripped = client()->Get("/small.txt");
    ASSERT_TRUE(dripped);
    EXPECT_EQ(dripped->body, "dripping slowly");

    // "*" covers every path without a fault of its own; the server's own paths are exempt.
    server->setFault("*", StoreFault::answer(500));
    EXPECT_EQ(client()->Get("/small.txt")->status, 500);
    // "/_faults" starts with "/_", so the wildcard does not reach it.
    EXPECT_EQ(client()->Get("/_faults")->status, 200);
    server->clearFaults();
    EXPECT_EQ(client()->Get("/small.txt")->status, 200);

    // The log keeps requests in the order they arrived, so the first record is the first GET of
    // this test, answered 410.
    const auto records = server->requests();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().path, "/app.zip");
    EXPECT_EQ(records.front().status, 410);
}

TEST_F(StoreServerTest, StopEndsStalledResponses) {
    // Both faults are set before either request starts. The file for the second is written
    // afterwards but before any request is sent, so the stall and not a 404 decides what that
    // request gets.
    server->setFault("/app.zip", StoreFault::stall(5000));               // after some bytes
    server->setFault("/other.zip", StoreFault::stallBeforeHeaders());    // before anything
    writeFile(root + "/other.zip", "x");
    std::thread first([&] { EXPECT_FALSE(client()->Get("/app.zip")); });
    std::thread second([&] {
        auto result = client()->Get("/other.zip");
        // If the stall ends before any headers go out, the client may get no response or a 503,
        // and either one is accepted.
        EXPECT_TRUE(!result || result->status == 503);
    });
    // Both requests are recorded as they arrive; stopping then must end both stalls,
    // whether they have begun to wait or not.
    while (server->requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->stop();  // would hang forever if a stall ignored it
    first.join();
    second.join();
}

TEST_F(StoreServerTest, AdminEndpointInstallsFaultsFromJSON) {
    auto http = client();
    // With "times": 1 the 404 is answered once, and the next GET gets the file again.
    auto installed = http->Post("/_faults", R"({"path": "/app.zip", "kind": "status", "status": 404, "times": 1})",
                                "application/json");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->status, 200);
    EXPECT_EQ(http->Get("/app.zip")->status, 404);
    EXPECT_EQ(http->Get("/app.zip")->status, 200);

    // Each body is refused with 400: text that is not JSON, a missing path, an unknown kind, a
    // negative byte count, a misspelled key, a status outside the HTTP range, and a substitute
    // that is missing or not an absolute path within the root.
    const char* refused[] = {
        "not json",
        R"({"kind": "cut"})",
        R"({"path": "/a", "kind": "explode"})",
        R"({"path": "/a", "kind": "cut", "afterBytes": -1})",
        R"({"path": "/a", "kind": "cut", "aftrBytes": 10})",
        R"({"path": "/a", "kind": "status", "status": 42})",
        R"({"path": "/a", "kind": "substitute"})",
        R"({"path": "/a", "kind": "substitute", "substitute": "relative.zip"})",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        auto result = http->Post("/_faults", body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
    // A substitute answers under the requested path with another file of the root, once.
    writeFile(root + "/changed.zip", "changed after signing");
    // The substitute file is served under the requested path once, and after that the real app.zip
    // comes back.
    ASSERT_EQ(http->Post("/_faults", R"({"path": "/app.zip", "kind": "substitute", "substitute": "/changed.zip", "times": 1})",
                         "application/json")->status, 200);
    // The fault list is compact JSON, so the search string carries no spaces.
    EXPECT_NE(http->Get("/_faults")->body.find(R"("substitute":"/changed.zip")"), std::string::npos);
    EXPECT_EQ(http->Get("/app.zip")->body, "changed after signing");
    EXPECT_EQ(http->Get("/app.zip")->body, content);

    // The wildcard 503 does not cover "/_faults", so the GET after it still lists the fault.
    ASSERT_TRUE(http->Post("/_faults", R"({"path": "*", "kind": "status", "status": 503})", "application/json"));
    EXPECT_NE(http->Get("/_faults")->body.find("\"status\":503"), std::string::npos);
    // A DELETE with no ?path= removes every fault, the wildcard included.
    EXPECT_EQ(http->Delete("/_faults")->status, 200);
    EXPECT_EQ(http->Get("/app.zip")->status, 200);
    // The log also keeps the 404 that the first fault answered earlier in this test.
    const std::string log = http->Get("/_requests")->body;
    EXPECT_NE(log.find(R"("path":"/app.zip")"), std::string::npos);
    EXPECT_NE(log.find(R"("status":404)"), std::string::npos);
}

TEST_F(StoreServerTest, AdminEndpointsNeedTheTokenAndAreOffUnlessAskedFor) {
    // The random token is 64 characters long. The wrong tokens tried below have that same length,
    // or one character less.
    EXPECT_EQ(server->adminToken().size(), 64u);
    // The order matters: the POST that carries the token installs a fault answering 500, and the
    // DELETE after it removes that fault again.
    const std::pair<std::string, std::string> requests[] = {
        {"GET", "/_faults"}, {"POST", "/_faults"}, {"DELETE", "/_faults"}, {"GET", "/_requests"}, {"POST", "/_echo"}};
    const std::string fault = R"({"path": "/app.zip", "kind": "status", "status": 500})";
    auto send = [&](httplib::SSLClient& http, const std::string& method, const std::string& path) {
        // Only POST sends the fault JSON as its body; GET and DELETE send none.
        return method == "GET" ? http.Get(path) : method == "DELETE" ? http.Delete(path) : http.Post(path, fault, "application/json");
    };
    const std::string wrongToken(server->adminToken().size(), 'a');
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        auto anonymous = anonymousClient(*server);
        auto result = send(*anonymous, method, path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401);
        anonymous->set_bearer_token_auth(wrongToken.c_str());
        EXPECT_EQ(send(*anonymous, method, path)->status, 401);
        // The token without its first character must also fail, so a prefix of the token is not
        // accepted.
        anonymous->set_bearer_token_auth(server->adminToken().substr(1).c_str());
        EXPECT_EQ(send(*anonymous, method, path)->status, 401);
        EXPECT_EQ(send(*client(), method, path)->status, 200);
    }
    // None of the refused calls installed the fault; the one with the token did (and was
    // removed by the DELETE after it).
    EXPECT_EQ(client()->Get("/app.zip")->status, 200);

    // A server not asked for them has none: no token, and the paths do not exist.
    StoreServerOptions options;
    options.rootDirectory = root;
    options.dataDirectory = sandbox.path("data");
    options.adminToken = "chosen-by-a-caller";
    auto plain = StoreServer::start(options);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->adminToken().empty());
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        auto http = anonymousClient(*plain);
        http->set_bearer_token_auth("chosen-by-a-caller");
        EXPECT_EQ(send(*http, method, path)->status, 404);
    }
    // The second server serves the same root, so the file itself is still there.
    EXPECT_EQ(anonymousClient(*plain)->Get("/app.zip")->status, 200);
}

TEST_F(StoreServerTest, RequestBodiesAreCappedPerRoute) {
    std::atomic<int> calls{0};
    ASSERT_TRUE(server->addHandler(
        "POST", "/api/small", [&](const StoreRequest&, StoreResponse& response) { ++calls, response.body = "taken"; }, 10));
    ASSERT_TRUE(server->addHandler("POST", "/api/default", [&](const StoreRequest& request, StoreResponse& response) {
        ++calls;
        response.body = std::to_string(request.body.size());
    }));
    struct Case {
        std::string path;
        std::size_t bodySize;
        int status;
    };
    // Each limit is tried at its edge: exactly 10 bytes and the 1 MiB default pass, one byte more
    // gets 413. A body of 1 byte is already too many for a file path.
    const Case cases[] = {
        {"/api/small", 10, 200},
        {"/api/small", 11, 413},
        {"/api/default", kStoreHandlerBodyLimit, 200},
        {"/api/default", kStoreHandlerBodyLimit + 1, 413},
        {"/_faults", 256 * 1024 + 1, 413},  // admin: small JSON only
        {"/_echo", 300000, 200},
        {"/_echo", (1 << 20) + 1, 413},
        {"/app.zip", 1, 413},  // the files take no body
    };
    // Only successful handler routes are counted, so `calls` must equal `handled` if no handler
    // ever ran for a refused body.
    int handled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.bodySize));
        auto result = client()->Post(c.path, std::string(c.bodySize, ' '), "application/json");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        if (c.status == 200 && c.path.starts_with("/api/")) ++handled;
    }
    EXPECT_EQ(calls.load(), handled) << "handlers never see bodies above their limit";

    // Above the server's ceiling the body is refused before it is read.
    StoreServerOptions options;
    options.rootDirectory = root;
    options.dataDirectory = sandbox.path("data");
    // The server's ceiling of 4096 bytes wins over the handler's 1 MiB allowance.
    options.maxRequestBodyBytes = 4096;
    auto capped = StoreServer::start(options);
    ASSERT_TRUE(capped);
    ASSERT_TRUE(capped->addHandler("POST", "/api/big", [&](const StoreRequest&, StoreResponse&) { ++calls; }, 1 << 20));
    auto refused = anonymousClient(*capped)->Post("/api/big", std::string(1 << 20, 'x'), "text/plain");
    // The body is refused before it is read, so the client may see its upload broken off instead
    // of a 413. Either outcome passes, as long as the handler is never called.
    EXPECT_TRUE(!refused || refused->status == 413);
    EXPECT_EQ(calls.load(), handled);
    EXPECT_EQ(anonymousClient(*capped)->Get("/app.zip")->status, 200);
}

TEST_F(StoreServerTest, FaultHeadersRedirectAndLabel) {
    auto http = client();
    // No file /old.zip exists; the fault answers the path anyway, with the Location header it
    // carries.
    ASSERT_EQ(http->Post("/_faults", R"({"path": "/old.zip", "kind": "status", "status": 302,
                                         "headers": {"Location": "/app.zip"}, "times": 1})",
                         "application/json")->status,
              200);
    auto moved = http->Get("/old.zip");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), "/app.zip");
    // Headers are refused with 400 when a value holds CR LF, which would inject another header,
    // when a name holds a space, or when they are given as an array instead of an object.
    for (const char* body : {R"({"path": "/a", "kind": "cut", "headers": {"X-A": "one\r\nX-B: two"}})",
                             R"({"path": "/a", "kind": "cut", "headers": {"Bad Name": "v"}})",
                             R"({"path": "/a", "kind": "cut", "headers": ["X-A"]})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(http->Post("/_faults", body, "application/json")->status, 400);
    }
}

TEST_F(StoreServerTest, HandlersAnswerBeforeFilesAndTakeFaults) {
    // An invalid pattern makes addHandler() return false before the empty handler is ever stored.
    EXPECT_FALSE(server->addHandler("GET", "(unclosed", {}));
    // The pattern matches the whole path. The query is kept out of request.path, as the X-Path
    // check below shows.
    ASSERT_TRUE(server->addHandler("POST", "/api/echo/(.*)", [](const StoreRequest& request, StoreResponse& response) {
        response.status = 201;
        response.headers.emplace_back("X-Path", request.path);
        // The header was sent as "X-Token" and is looked up in lower case, so header lookup
        // ignores case.
        response.body = std::string(request.header("x-token")) + ":" + request.body + ":" +
                        std::string(request.queryValue("q"));
    }));
    auto result = client()->Post("/api/echo/one?q=two", {{"X-Token", "t"}}, "body", "text/plain");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, "t:body:two");
    EXPECT_EQ(result->get_header_value("X-Path"), "/api/echo/one");
    // A POST to a file path that no handler matches gets 405, because files only answer GET and
    // HEAD.
    EXPECT_EQ(client()->Post("/app.zip", "", "text/plain")->status, 405);

    // Faults reach handler paths too, and they answer before the handler runs.
    server->setFault("/api/echo/one", StoreFault::answer(502, 1));
    EXPECT_EQ(client()->Post("/api/echo/one", "", "text/plain")->status, 502);
}

TEST(StoreCertificateAuthorityTest, MadeOnceKeptAfterwardsRepairedWhenBroken) {
    pf::test::Sandbox sandbox;
    const std::string data = sandbox.path("data");
    // prepare() creates the authority and the server certificate in the data folder on first use.
    auto first = StoreCertificateAuthority::prepare(data);
    ASSERT_TRUE(first);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string ca = read(first->certificateFile());
    const std::string chain = read(first->serverCertificateChainFile());
    // The chain holds the authority's certificate after the server's, so clients that trust only
    // ca.pem can verify it.
    EXPECT_NE(chain.find(ca), std::string::npos) << "the chain ends with the authority";
    struct stat status;
    ASSERT_EQ(::stat(first->serverKeyFile().c_str(), &status), 0);
    // Both private keys must be readable by their owner only, so only the permission bits are
    // compared.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((data + "/ca-key.pem").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second prepare() over intact files must reuse them byte for byte.
    auto second = StoreCertificateAuthority::prepare(data);
    ASSERT_TRUE(second);
    EXPECT_EQ(read(second->certificateFile()), ca);
    EXPECT_EQ(read(second->serverCertificateChainFile()), chain);

    // A lost server certificate is made again under the same authority.
    std::filesystem::remove(first->serverCertificateChainFile());
    // Without the chain file a new server certificate is made under the same authority, and the
    // authority's certificate stays unchanged.
    ASSERT_TRUE(StoreCertificateAuthority::prepare(data));
    EXPECT_EQ(read(first->certificateFile()), ca);
    EXPECT_NE(read(first->serverCertificateChainFile()), chain);

    // A damaged authority key means a new authority (and a new server certificate).
    writeFile(data + "/ca-key.pem", "garbage");
    ASSERT_TRUE(StoreCertificateAuthority::prepare(data));
    EXPECT_NE(read(first->certificateFile()), ca);
}

// Signs a leaf certificate for `names` (subject-alternative-name syntax) with the key.
X509* leafSignedBy(X509* issuer, EVP_PKEY* issuerKey, const char* names) {
    // Each leaf gets a new P-256 key, serial 7, and a validity from 60 seconds ago to one hour
    // ahead, so clock skew cannot make verification fail. The caller owns the returned
    // certificate.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* leaf = X509_new();
    X509_set_version(leaf, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(leaf), 7);
    X509_gmtime_adj(X509_getm_notBefore(leaf), -60);
    X509_gmtime_adj(X509_getm_notAfter(leaf), 3600);
    X509_set_pubkey(leaf, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(leaf), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("leaf"), -1, -1, 0);
    X509_set_issuer_name(leaf, X509_get_subject_name(issuer));
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, leaf, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names);
    X509_add_ext(leaf, extension, -1);
    X509_EXTENSION_free(extension);
    X509_sign(leaf, issuerKey, EVP_sha256());
    EVP_PKEY_free(key);
    return leaf;
}

// The verification result of `leaf` against the authority alone.
int verify(X509* authority, X509* leaf) {
    // The store holds only the authority, so the leaf must chain to it directly. The result is
    // X509_V_OK or the first error verification reported.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, authority);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, leaf, nullptr);
    const int result = X509_verify_cert(context) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    return result;
}

template <typename T>
T* readPEM(const std::string& path, T* (*reader)(FILE*, T**, pem_password_cb*, void*)) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    T* value = reader(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return value;
}

TEST(StoreCertificateAuthorityTest, AuthorityVouchesOnlyForLoopbackNames) {
    pf::test::Sandbox sandbox;
    const std::string data = sandbox.path("data");
    auto authority = StoreCertificateAuthority::prepare(data);
    ASSERT_TRUE(authority);
    X509* ca = readPEM<X509>(authority->certificateFile(), PEM_read_X509);
    EVP_PKEY* caKey = readPEM<EVP_PKEY>(data + "/ca-key.pem", PEM_read_PrivateKey);
    X509* server = readPEM<X509>(authority->serverCertificateChainFile(), PEM_read_X509);
    ASSERT_TRUE(ca && caKey && server);
    EXPECT_EQ(verify(ca, server), X509_V_OK);
    struct Case {
        const char* names;
        int result;
    };
    // The authority's name constraints allow only localhost and loopback addresses: any 127.x.y.z
    // passes, but ::2, a longer DNS name ending in localhost's suffix and any foreign name do not.
    // One forbidden name is enough to refuse a leaf that also carries allowed ones.
    const Case cases[] = {
        {"DNS:localhost,IP:127.0.0.1,IP:::1", X509_V_OK},
        {"IP:127.9.8.7", X509_V_OK},
        {"DNS:store.example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"DNS:localhost.example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"IP:10.0.0.1", X509_V_ERR_PERMITTED_VIOLATION},
        {"IP:::2", X509_V_ERR_PERMITTED_VIOLATION},
        {"DNS:localhost,DNS:bank.example", X509_V_ERR_PERMITTED_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        X509* leaf = leafSignedBy(ca, caKey, c.names);
        // verify() is called a second time only to put its error text in the failure message.
        EXPECT_EQ(verify(ca, leaf), c.result) << X509_verify_cert_error_string(verify(ca, leaf));
        X509_free(leaf);
    }
    X509_free(server);
    EVP_PKEY_free(caKey);

    // An authority without the limit (as made before it existed) is replaced, and the
    // server certificate with it.
    pf::ProcessLaunch openssl;
    openssl.executable = "/usr/bin/openssl";
    openssl.arguments = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-keyout", data + "/ca-key.pem", "-out", data + "/ca.pem", "-days", "3650", "-subj",
                         "/CN=Unlimited", "-addext", "basicConstraints=critical,CA:TRUE",
                         "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
    openssl.standardOutput = openssl.standardError = pf::ProcessLaunch::Stream::Null;
    auto made = pf::Process::run(openssl);
    ASSERT_TRUE(made && made->termination.succeeded());
    ASSERT_TRUE(StoreCertificateAuthority::prepare(data));
    X509* replaced = readPEM<X509>(authority->certificateFile(), PEM_read_X509);
    ASSERT_TRUE(replaced);
    // The new authority differs from the first one made in this test and carries the
    // name-constraints extension.
    EXPECT_NE(X509_cmp(replaced, ca), 0);
    EXPECT_NE(X509_get_ext_by_NID(replaced, NID_name_constraints, -1), -1);
    X509* reissued = readPEM<X509>(authority->serverCertificateChainFile(), PEM_read_X509);
    EXPECT_EQ(verify(replaced, reissued), X509_V_OK);
    X509_free(reissued);
    X509_free(replaced);
    X509_free(ca);
}

TEST(StoreProgramTest, ServeAnnouncesItselfServesAndStopsOnSIGTERM) {
    pf::test::Sandbox sandbox;
    writeFile(sandbox.path("files/hello.txt"), "hello");
    pf::ProcessLaunch launch;
    // QX_STORE_PROGRAM names the store executable. Port 0 lets it pick one, which it reports on
    // its first line.
    launch.executable = QX_STORE_PROGRAM;
    launch.arguments = {"serve", "--root", sandbox.path("files"), "--data-dir", sandbox.path("data"), "--port", "0",
                        "--exit-with-parent"};
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    pf::Ref<pf::Error> error;
    auto process = pf::Process::launch(launch, &error);
    ASSERT_TRUE(process) << error->description();

    std::string line;
    char c = 0;
    while (::read(process->standardOutput(), &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "listening https://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    // The port is taken from between the prefix and the next space; the CA path is everything
    // after "ca=".
    const std::size_t space = line.find(' ', prefix.size());
    const int port = std::stoi(line.substr(prefix.size(), space - prefix.size()));
    const std::string caFile = line.substr(line.find("ca=") + 3);
    EXPECT_EQ(caFile, sandbox.path("data") + "/ca.pem");

    httplib::SSLClient http("127.0.0.1", port);
    http.set_ca_cert_path(caFile.c_str());
    http.enable_server_certificate_verification(true);
    auto result = http.Get("/hello.txt");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->body, "hello");
    // The program starts without admin endpoints, so even /_requests gets 404.
    EXPECT_EQ(http.Get("/_requests")->status, 404) << "no admin endpoints unless asked for";

    // SIGTERM must lead to a clean exit, which the process reports as success.
    process->terminate(SIGTERM);
    const pf::ProcessTermination end = process->waitUntilExit();
    EXPECT_TRUE(end.succeeded()) << end.status;

    // With --admin a second line carries the token the admin endpoints want.
    launch.arguments.push_back("--admin");
    auto admin = pf::Process::launch(launch, &error);
    ASSERT_TRUE(admin) << error->description();
    auto readLine = [&] {
        std::string text;
        while (::read(admin->standardOutput(), &c, 1) == 1 && c != '\n') text += c;
        return text;
    };
    const std::string listening = readLine();
    const std::string tokenLine = readLine();
    ASSERT_TRUE(tokenLine.starts_with("admin-token ")) << tokenLine;
    // std::stoi reads the port digits and stops at the space that follows them.
    httplib::SSLClient adminClient("127.0.0.1", std::stoi(listening.substr(prefix.size())));
    adminClient.set_ca_cert_path(caFile.c_str());
    adminClient.enable_server_certificate_verification(true);
    EXPECT_EQ(adminClient.Get("/_requests")->status, 401);
    // "admin-token " is 12 characters long, so the rest of the line is the token.
    adminClient.set_bearer_token_auth(tokenLine.substr(12).c_str());
    EXPECT_EQ(adminClient.Get("/_requests")->status, 200);
    admin->terminate(SIGTERM);
    EXPECT_TRUE(admin->waitUntilExit().succeeded());

    // Bad arguments end with a usage error, not a server.
    launch.arguments = {"serve", "--port", "99999", "--root", sandbox.path("files")};
    launch.standardOutput = launch.standardError = pf::ProcessLaunch::Stream::Null;
    auto refused = pf::Process::run(launch);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->termination.status, 2);
}

TEST(StoreProgramTest, AnnouncesTheCodeSigningAnchorItKeeps) {
    pf::test::Sandbox sandbox;
    writeFile(sandbox.path("files/hello.txt"), "hello");
    pf::ProcessLaunch launch;
    launch.executable = QX_STORE_PROGRAM;
    // Both runs share the same sandbox, so the second finds the code-signing folder the first one
    // made.
    launch.arguments = {"serve", "--root", sandbox.path("files"), "--data-dir", sandbox.path("data"), "--port", "0",
                        "--code-signing", sandbox.path("code-signing"), "--exit-with-parent"};
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    std::string anchorFile, firstAnchor;
    for (int run = 0; run < 2; ++run) {
        pf::Ref<pf::Error> error;
        auto process = pf::Process::launch(launch, &error);
        ASSERT_TRUE(process) << error->description();
        std::string line;
        // At most four lines are read while looking for the anchor line, so a missing announcement
        // fails instead of reading forever.
        for (int lines = 0; lines < 4 && !line.starts_with("code-signing-anchor "); ++lines) {
            line.clear();
            char c = 0;
            while (::read(process->standardOutput(), &c, 1) == 1 && c != '\n') line += c;
        }
        // The process is stopped before the assertions, so a failing ASSERT that returns early
        // still leaves no server running.
        process->terminate(SIGTERM);
        EXPECT_TRUE(process->waitUntilExit().succeeded());
        ASSERT_TRUE(line.starts_with("code-signing-anchor ")) << line;
        // "code-signing-anchor " is 20 characters long, so the rest of the line is the file's
        // path.
        anchorFile = line.substr(20);
        EXPECT_EQ(anchorFile, sandbox.path("code-signing") + "/anchor.pem");
        std::ifstream in(anchorFile);
        const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* anchor = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_TRUE(anchor);
        // A nonzero result means the certificate is marked as a certificate authority.
        EXPECT_NE(X509_check_ca(anchor), 0);
        X509_free(anchor);
        if (run == 0) firstAnchor = pem;
        else EXPECT_EQ(pem, firstAnchor) << "a restarted store keeps its authority";
    }
}

}  // namespace
}  // namespace store
