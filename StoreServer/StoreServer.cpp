/*
 * Runs the development store as an HTTPS server on httplib and OpenSSL. start checks the options,
 * prepares the certificate authority, configures a TLS server whose every method reaches
 * Impl::handle, then binds and listens on a background thread. handle records each request. Paths
 * under "/_" go to admin endpoints guarded by loopback and a bearer token. Other paths take the
 * path's fault, try the registered routes in order, and fall back to static files with range
 * support. Bodies pass through sendText and sendBody into a content provider, where provide
 * applies the fault piece by piece. The stop signal is shared by the waits in handle and provide,
 * so stop() ends stalls and drips before shutting the server down.
 */
#include "StoreServer/StoreServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "StoreServer/StoreCertificateAuthority.h"
#include "StoreServer/StoreError.h"
#include "StoreServer/StoreFaultTable.h"
#include "StoreServer/StoreStaticFiles.h"
#include "StoreServer/StoreStopSignal.h"

namespace store {

namespace {

// Upper bound on one provider write: 256 KiB = 262,144 bytes.
constexpr std::size_t kChunkSize = 256 * 1024;
// The request log keeps at most this many entries, dropping the oldest.
constexpr std::size_t kMaxRecords = 10000;
// Body limits for the admin endpoints: 256 KiB in general and 1 MiB for /_echo.
constexpr std::size_t kAdminBodyLimit = 256 * 1024;
constexpr std::size_t kEchoBodyLimit = 1 << 20;
// A static-file request with any body at all is answered 413.
constexpr std::size_t kFileBodyLimit = 0;

// 32 random bytes in hexadecimal, or "" when the random generator fails.
std::string randomToken() {
    // 32 bytes become 64 hex digits, each byte split into two nibbles: 0xa7 gives "a7".
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

// Compares in time independent of where the texts differ.
bool sameSecret(std::string_view presented, std::string_view expected) {
    // An empty expected token matches nothing, so an unset token admits no one. Sizes are compared
    // first, and CRYPTO_memcmp then runs over the equal lengths without stopping early.
    return !expected.empty() && presented.size() == expected.size() &&
           CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

// Reads body bytes at an offset of the body: 0 at the end, -1 on failure.
using BodyReader = std::function<ssize_t(std::uint64_t offset, char* buffer, std::size_t size)>;

// Accepts any 127.x IPv4 peer, IPv6 ::1, and IPv4-mapped 127.x addresses.
bool isLoopback(const std::string& address) {
    return address == "127.0.0.1" || address.starts_with("127.") || address == "::1" ||
           address.starts_with("::ffff:127.");
}

// What one response's provider remembers between calls.
struct BodyState {
    // Owns whatever keeps the source alive (the open file or the shared text), because the
    // provider runs after the handler has returned.
    BodyReader reader;
    std::uint64_t trueLength = 0;  // bytes the source has
    std::optional<StoreFault> fault;
    // Set once the Stall point is reached, so one body stalls only once.
    bool stalled = false;
    // Reused across provider calls and grown on demand.
    std::vector<char> buffer;
};

}  // namespace

// Shared by all worker threads. Faults, records and routes each have their own mutex; options,
// files, http and authority are set in start before listening begins.
struct StoreServer::Impl {
    StoreServerOptions options;
    std::optional<StoreCertificateAuthority> authority;
    std::unique_ptr<StoreStaticFiles> files;
    std::unique_ptr<httplib::SSLServer> http;
    std::thread listener;
    // The bound port, or -1 after a failed bind (start then fails).
    int port = 0;
    StoreStopSignal stopSignal;
    StoreFaultTable faults;
    // Makes stop() run once, so the destructor after an explicit stop does nothing more.
    std::once_flag stopOnce;

    mutable std::mutex recordsMutex;
    // Each entry carries its sequence number, so finishRecord finds it even after older entries
    // are popped from the front.
    std::deque<std::pair<std::uint64_t, StoreRequestRecord>> records;  // with sequence numbers
    // Keeps counting after clearRequests, so ids are never reused.
    std::uint64_t nextRecord = 0;

    struct Route {
        std::string method;
        std::regex pattern;
        StoreHandler handler;
        // A request whose body exceeds this is answered 413 before the handler runs.
        std::size_t maxBodyBytes;
    };
    mutable std::mutex routesMutex;
    // Handlers are run from a copy of this list taken under the lock; shared_ptr keeps each route
    // alive while it runs unlocked. Routes are appended, so the earliest registered match wins.
    std::vector<std::shared_ptr<const Route>> routes;
    struct AdminRoute {
        std::string method;
        std::string path;
        StoreHandler handler;
    };
    std::vector<std::shared_ptr<const AdminRoute>> adminRoutes;  // guarded by routesMutex

    void handle(const httplib::Request& request, httplib::Response& response);
    bool admitsAdmin(const httplib::Request& request, httplib::Response& response);
    bool refusesLargeBody(const httplib::Request& request, httplib::Response& response, std::size_t limit);
    bool handleAdmin(const httplib::Request& request, httplib::Response& response);
    void serveFile(const httplib::Request& request, httplib::Response& response, const std::optional<StoreFault>& fault);
    void sendBody(httplib::Response& response, BodyReader reader, std::uint64_t length, const std::string& contentType,
                  const std::optional<StoreFault>& fault);
    void sendText(httplib::Response& response, int status, const std::string& text, const std::optional<StoreFault>& fault,
                  const std::string& contentType = "text/plain; charset=utf-8");
    bool provide(BodyState& state, std::size_t offset, std::size_t length, httplib::DataSink& sink);
    std::uint64_t record(const httplib::Request& request);
    void finishRecord(std::uint64_t id, int status);
};

std::uint64_t StoreServer::Impl::record(const httplib::Request& request) {
    std::lock_guard lock(recordsMutex);
    // Drops the oldest entry first, so the log never grows past 10,000.
    if (records.size() == kMaxRecords) records.pop_front();
    const std::uint64_t id = nextRecord++;
    // Range and If-Range are kept so /_requests and requests() show what parts clients asked for;
    // status stays 0 until finishRecord runs.
    records.emplace_back(id, StoreRequestRecord{request.method, request.path, request.get_header_value("Range"),
                                                request.get_header_value("If-Range"), 0});
    return id;
}

void StoreServer::Impl::finishRecord(std::uint64_t id, int status) {
    std::lock_guard lock(recordsMutex);
    // Searches from the newest end, where a request still being answered usually sits. If the
    // entry was already dropped or cleared, nothing changes.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->first == id) {
            it->second.status = status;
            return;
        }
    }
}

void StoreServer::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    // The server answers ranges itself: the library would otherwise apply the Range
    // header to every content provider whatever the status, serving parts of the whole
    // file after a failed If-Range and spinning on ranges past the end. The request
    // object is the library's own mutable instance, handed to handlers as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    // Recorded before anything else, so refused and admin requests appear in the log too.
    const std::uint64_t recordID = record(request);

    // Admin paths never take a fault. With admin off, or an admitted request that no admin
    // endpoint answers, the result is 404. When admission is refused, admitsAdmin has already
    // written the 403 or 401, so the short-circuit ends here.
    if (request.path.starts_with("/_")) {
        if (options.admin && (!admitsAdmin(request, response) || handleAdmin(request, response))) {
            finishRecord(recordID, response.status);
            return;
        }
        sendText(response, 404, "Not found\n", std::nullopt);
        finishRecord(recordID, response.status);
        return;
    }

    // The fault is counted as used as soon as it is taken, even if the request then ends in 413,
    // 404 or 405.
    const std::optional<StoreFault> fault = faults.take(request.path);
    if (fault) {
        // Fault headers go on first, so they appear on every answer below: status, route or file.
        for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    }
    if (fault && fault->kind == StoreFault::Kind::Stall && fault->beforeHeaders) {
        // A true result is taken as stopping. Otherwise handling continues with the same fault,
        // and provide skips the stall because beforeHeaders is set.
        if (stopSignal.waitFor(fault->duration)) {
            // Stopping: the body's provider sees the stop and closes the connection.
            sendText(response, 503, "Stopping\n", std::nullopt);
            finishRecord(recordID, response.status);
            return;
        }
    }
    if (fault && fault->kind == StoreFault::Kind::Status) {
        // Answers before routes and files are consulted. Example: status 302 with a Location
        // header makes a redirect whose body is "302 (fault)\n". No fault is passed on, since this
        // answer is the fault.
        sendText(response, fault->status, std::to_string(fault->status) + " (fault)\n", std::nullopt);
        finishRecord(recordID, response.status);
        return;
    }

    std::vector<std::shared_ptr<const Route>> routesNow;
    {
        std::lock_guard lock(routesMutex);
        routesNow = routes;
    }
    for (const auto& route : routesNow) {
        // A GET route also answers HEAD.
        const bool methodMatches = route->method == request.method ||
                                   (route->method == "GET" && request.method == "HEAD");
        // regex_match needs the pattern to cover the whole decoded path, not just a part of it.
        if (!methodMatches || !std::regex_match(request.path, route->pattern)) continue;
        if (refusesLargeBody(request, response, route->maxBodyBytes)) {
            finishRecord(recordID, response.status);
            return;
        }
        StoreRequest storeRequest;
        storeRequest.method = request.method;
        storeRequest.path = request.path;
        storeRequest.target = request.target;
        // Lower-cases the names to keep StoreRequest's rule that header names are lower-case.
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            storeRequest.headers.emplace(std::move(lower), value);
        }
        for (const auto& [name, value] : request.params) storeRequest.query.emplace(name, value);
        storeRequest.body = request.body;
        storeRequest.remoteAddress = request.remote_addr;
        StoreResponse storeResponse;
        // storeResponse starts at 200 with a JSON content type, so a handler that sets only a body
        // still gets a complete answer.
        route->handler(storeRequest, storeResponse);
        response.status = storeResponse.status;
        for (const auto& [name, value] : storeResponse.headers) response.set_header(name, value);
        // The request's fault also shapes handler bodies: Cut, Stall, Drip and WrongLength apply
        // here, while Substitute acts only on files.
        sendText(response, storeResponse.status, storeResponse.body, fault, storeResponse.contentType);
        finishRecord(recordID, response.status);
        return;
    }

    // With no route matched, any request body at all gets 413 (the limit is 0).
    if (refusesLargeBody(request, response, kFileBodyLimit)) {
        // Nothing to do.
    } else if (request.method == "GET" || request.method == "HEAD") {
        serveFile(request, response, fault);
    } else {
        response.set_header("Allow", "GET, HEAD");
        sendText(response, 405, "Method not allowed\n", fault);
    }
    finishRecord(recordID, response.status);
}

void StoreServer::Impl::serveFile(const httplib::Request& request, httplib::Response& response,
                                  const std::optional<StoreFault>& fault) {
    std::shared_ptr<StoreOpenFile> file;
    // A Substitute fault opens the file at its substitute path, while headers and status describe
    // it under the requested path.
    const bool substituted = fault && fault->kind == StoreFault::Kind::Substitute;
    switch (files->open(substituted ? fault->substitute : request.path, file)) {
        case StoreStaticFiles::Lookup::NotFound:
            sendText(response, 404, "Not found\n", fault);
            return;
        case StoreStaticFiles::Lookup::Forbidden:
            sendText(response, 403, "Forbidden\n", fault);
            return;
        case StoreStaticFiles::Lookup::Found:
            break;
    }
    // decide weighs the Range, If-Range, If-None-Match and If-Modified-Since headers against the
    // file and returns the status plus the byte span to send.
    const StoreRangeDecision decision =
        StoreStaticFiles::decide(*file, request.get_header_value("Range"), request.get_header_value("If-Range"),
                                 request.get_header_value("If-None-Match"), request.get_header_value("If-Modified-Since"));
    // These headers are set on every found file, including 304 and 416 answers.
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("ETag", file->entityTag());
    response.set_header("Last-Modified", file->lastModified());
    response.status = decision.status;
    // A 304 has no body, so no content provider is set.
    if (decision.status == 304) return;
    if (decision.status == 416) {
        response.set_header("Content-Range", "bytes */" + std::to_string(file->size));
        sendText(response, 416, "Range not satisfiable\n", fault);
        return;
    }
    if (decision.status == 206) {
        // Example: offset 100, length 50 of a 1000-byte file gives "bytes 100-149/1000".
        response.set_header("Content-Range", "bytes " + std::to_string(decision.offset) + "-" +
                                                 std::to_string(decision.offset + decision.length - 1) + "/" +
                                                 std::to_string(file->size));
    }
    // The reader gets offsets relative to the body; adding base turns them into file offsets. The
    // lambda holds the file's shared_ptr so the file stays open while the provider runs.
    const std::uint64_t base = decision.offset;
    sendBody(
        response,
        [file, base](std::uint64_t offset, char* buffer, std::size_t size) { return file->read(base + offset, buffer, size); },
        decision.length, file->contentType, fault);
}

void StoreServer::Impl::sendText(httplib::Response& response, int status, const std::string& text,
                                 const std::optional<StoreFault>& fault, const std::string& contentType) {
    response.status = status;
    // The shared copy lives as long as the provider lambda, after this function and the caller's
    // text are gone.
    auto body = std::make_shared<const std::string>(text);
    sendBody(
        response,
        [body](std::uint64_t offset, char* buffer, std::size_t size) -> ssize_t {
            // An offset at or past the end reports 0, the end of the body.
            if (offset >= body->size()) return 0;
            const std::size_t count = std::min<std::size_t>(size, body->size() - offset);
            std::copy_n(body->data() + offset, count, buffer);
            return static_cast<ssize_t>(count);
        },
        body->size(), contentType, fault);
}

void StoreServer::Impl::sendBody(httplib::Response& response, BodyReader reader, std::uint64_t length,
                                 const std::string& contentType, const std::optional<StoreFault>& fault) {
    std::uint64_t announced = length;
    // Example: a 1000-byte body with delta +10 announces 1010 and the connection closes after 1000
    // bytes; delta −2000 clamps to 0.
    if (fault && fault->kind == StoreFault::Kind::WrongLength) {
        const std::int64_t adjusted = static_cast<std::int64_t>(length) + fault->lengthDelta;
        announced = adjusted < 0 ? 0 : static_cast<std::uint64_t>(adjusted);
    }
    if (announced == 0) {
        // The library's providers need at least one byte.
        response.set_content("", contentType);
        return;
    }
    // The state is shared with the provider lambda, which may be called many times after this
    // function returns.
    auto state = std::make_shared<BodyState>();
    state->reader = std::move(reader);
    state->trueLength = length;
    state->fault = fault;
    response.set_content_provider(static_cast<std::size_t>(announced), contentType,
                                  [this, state](std::size_t offset, std::size_t available, httplib::DataSink& sink) {
                                      return provide(*state, offset, available, sink);
                                  });
}

// Sends the next piece of a body, applying the fault. Returning false closes the
// connection; returning true must always follow a write of at least one byte.
bool StoreServer::Impl::provide(BodyState& state, std::size_t offset, std::size_t available, httplib::DataSink& sink) {
    // Returning false during stop closes the connection, which ends a body still in flight.
    if (stopSignal.stopped()) return false;
    std::size_t want = std::min(available, kChunkSize);
    if (state.fault) {
        const StoreFault& fault = *state.fault;
        switch (fault.kind) {
            case StoreFault::Kind::Cut:
                // Example: afterBytes 1000 sends bytes 0–999 and closes on the next call. With
                // afterBytes 0, the client gets the headers and no body byte.
                if (offset >= fault.afterBytes) return false;
                want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fault.afterBytes - offset));
                break;
            case StoreFault::Kind::Stall:
                // The stall happens once, at the first call whose offset has reached afterBytes;
                // later calls send normally.
                if (!fault.beforeHeaders && !state.stalled && offset >= fault.afterBytes) {
                    state.stalled = true;
                    if (stopSignal.waitFor(fault.duration)) return false;
                } else if (!fault.beforeHeaders && !state.stalled) {
                    // Trims the write so it stops exactly at the stall point. Example: afterBytes
                    // 300,000 gives writes of 262,144 and 37,856 bytes, then the stall.
                    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fault.afterBytes - offset));
                }
                break;
            case StoreFault::Kind::Drip:
                // Waits before every piece but the first. Example: dripBytes 10 on a 35-byte body
                // sends 10, 10, 10 and 5 bytes with three waits.
                if (offset > 0 && stopSignal.waitFor(fault.duration)) return false;
                want = std::min(want, fault.dripBytes);
                break;
            case StoreFault::Kind::WrongLength:
            case StoreFault::Kind::Status:
            case StoreFault::Kind::Substitute:
                break;
        }
    }
    // An announced length beyond the real one: the connection closes after the real bytes.
    if (offset >= state.trueLength) return false;
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, state.trueLength - offset));
    // Grows the buffer to at least the wanted size, or to min(chunk, true length) when that is
    // larger, so it usually grows only once. Example: a 1000-byte body gets a 1000-byte buffer.
    if (state.buffer.size() < want) state.buffer.resize(std::max(want, std::min(kChunkSize, static_cast<std::size_t>(state.trueLength))));
    const ssize_t got = state.reader(offset, state.buffer.data(), want);
    if (got <= 0) return false;  // the file shrank or failed: never claim progress without bytes
    // sink.write reports false when the client can no longer be written to, and that closes the
    // connection.
    return sink.write(state.buffer.data(), static_cast<std::size_t>(got));
}

// Whether the request may use the admin endpoints; if not, the refusal is the response.
bool StoreServer::Impl::admitsAdmin(const httplib::Request& request, httplib::Response& response) {
    // The peer check comes before the token check, so a remote peer gets 403 whatever it presents.
    if (!isLoopback(request.remote_addr)) {
        sendText(response, 403, "The admin endpoints answer loopback peers only\n", std::nullopt);
        return false;
    }
    const std::string authorization = request.get_header_value("Authorization");
    constexpr std::string_view kScheme = "Bearer ";
    // Only the exact "Bearer " prefix is taken; anything else presents an empty token, and an
    // empty token never matches.
    const std::string_view presented = std::string_view(authorization).starts_with(kScheme)
                                           ? std::string_view(authorization).substr(kScheme.size())
                                           : std::string_view();
    if (!sameSecret(presented, options.adminToken)) {
        response.set_header("WWW-Authenticate", "Bearer");
        sendText(response, 401, "The admin endpoints need the token the server printed at start\n", std::nullopt);
        return false;
    }
    return true;
}

// Answers 413 when the body is larger than the route takes.
bool StoreServer::Impl::refusesLargeBody(const httplib::Request& request, httplib::Response& response,
                                         std::size_t limit) {
    // Example: a 300,000-byte body to /_faults, whose limit is 262,144, is answered 413.
    if (request.body.size() <= limit) return false;
    sendText(response, 413, "The request body is too large\n", std::nullopt);
    return true;
}

bool StoreServer::Impl::handleAdmin(const httplib::Request& request, httplib::Response& response) {
    const std::size_t limit = request.path == "/_echo" ? kEchoBodyLimit : kAdminBodyLimit;
    if (refusesLargeBody(request, response, limit)) return true;
    // POST installs a fault, DELETE clears one or all, GET and HEAD list them. Any other method
    // returns false, and handle then answers 404.
    if (request.path == "/_faults") {
        if (request.method == "POST") {
            std::string path;
            pf::Ref<pf::Error> error;
            const auto fault = StoreFault::fromJSON(request.body, &path, &error);
            if (!fault) {
                // Each failing path in fromJSON sets the error, so it is present here.
                sendText(response, 400, error->localizedDescription() + "\n", std::nullopt);
                return true;
            }
            // Replaces any fault already at the path and restarts its count.
            faults.set(path, *fault);
            sendText(response, 200, fault->toJSON(path), std::nullopt, "application/json");
            return true;
        }
        if (request.method == "DELETE") {
            if (request.has_param("path")) {
                // Clears exactly the named path; "*" removes the fallback fault.
                faults.clear(request.get_param_value("path"));
            } else {
                faults.clearAll();
            }
            sendText(response, 200, "[]", std::nullopt, "application/json");
            return true;
        }
        if (request.method == "GET" || request.method == "HEAD") {
            // Joins each fault's JSON into an array, with remaining counts shown as times.
            std::string text = "[";
            bool first = true;
            for (const auto& [path, fault] : faults.snapshot()) {
                if (!first) text += ",";
                first = false;
                text += fault.toJSON(path);
            }
            sendText(response, 200, text + "]", std::nullopt, "application/json");
            return true;
        }
        return false;
    }
    if (request.path == "/_echo") {
        nlohmann::json headers = nlohmann::json::object();
        // Lower-cased names go into a JSON object, so repeated headers keep one value each.
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            headers[lower] = value;
        }
        nlohmann::json query = nlohmann::json::object();
        for (const auto& [name, value] : request.params) query[name] = value;
        const nlohmann::json echo{{"method", request.method},
                                  {"path", request.path},
                                  {"query", query},
                                  {"headers", headers},
                                  {"body", request.body}};
        // Invalid UTF-8 in the echoed body or headers is replaced instead of throwing.
        sendText(response, 200, echo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::nullopt,
                 "application/json");
        return true;
    }
    // Lists the records oldest first. This request shows status 0 because it is only finished
    // after its own answer is built.
    if (request.path == "/_requests" && (request.method == "GET" || request.method == "HEAD")) {
        nlohmann::json list = nlohmann::json::array();
        {
            std::lock_guard lock(recordsMutex);
            for (const auto& [id, entry] : records) {
                list.push_back({{"method", entry.method},
                                {"path", entry.path},
                                {"range", entry.range},
                                {"ifRange", entry.ifRange},
                                {"status", entry.status}});
            }
        }
        sendText(response, 200, list.dump(), std::nullopt, "application/json");
        return true;
    }
    std::vector<std::shared_ptr<const AdminRoute>> adminRoutesNow;
    {
        std::lock_guard lock(routesMutex);
        adminRoutesNow = adminRoutes;
    }
    for (const auto& route : adminRoutesNow) {
        // Custom admin routes match path and method exactly: there is no regex and no HEAD-to-GET
        // fallback, and the built-in endpoints above take precedence.
        if (route->path != request.path || route->method != request.method) continue;
        StoreRequest storeRequest;
        storeRequest.method = request.method;
        storeRequest.path = request.path;
        storeRequest.target = request.target;
        for (const auto& [name, value] : request.params) storeRequest.query.emplace(name, value);
        storeRequest.body = request.body;
        storeRequest.remoteAddress = request.remote_addr;
        StoreResponse storeResponse;
        route->handler(storeRequest, storeResponse);
        for (const auto& [name, value] : storeResponse.headers) response.set_header(name, value);
        sendText(response, storeResponse.status, storeResponse.body, std::nullopt, storeResponse.contentType);
        return true;
    }
    return false;
}

StoreServer::StoreServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StoreServer::~StoreServer() {
    stop();
}

std::unique_ptr<StoreServer> StoreServer::start(const StoreServerOptions& options, pf::Ref<pf::Error>* error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (impl->options.dataDirectory.empty()) {
        // Defaults to a folder under the user's application support search path.
        impl->options.dataDirectory =
            pf::searchPath(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask) + "/quorix-store";
    }
    bool isDirectory = false;
    // The root must exist and be a directory; an empty root is refused too.
    if (options.rootDirectory.empty() || !pf::FileManager::fileExists(options.rootDirectory, &isDirectory) ||
        !isDirectory) {
        if (error) {
            *error = storeError(StoreErrorCode::InvalidOptions,
                                "The folder to serve does not exist: \u201c" + options.rootDirectory + "\u201d");
        }
        return nullptr;
    }
    impl->files = std::make_unique<StoreStaticFiles>(options.rootDirectory);
    if (!impl->files->valid()) {
        if (error) *error = storeError(StoreErrorCode::InvalidOptions, "Cannot open \u201c" + options.rootDirectory + "\u201d");
        return nullptr;
    }
    if (impl->options.admin && impl->options.adminToken.empty()) {
        // Generates a 64-hex-digit token when admin is on and none was given; an empty result
        // means the random generator failed.
        impl->options.adminToken = randomToken();
        if (impl->options.adminToken.empty()) {
            if (error) *error = storeError(StoreErrorCode::InvalidOptions, "Could not make the admin token");
            return nullptr;
        }
    }
    // With admin off, the token is cleared, so adminToken() returns "".
    if (!impl->options.admin) impl->options.adminToken.clear();
    // Creates or reads the certificate authority in the data directory; prepare reports its own
    // error.
    impl->authority = StoreCertificateAuthority::prepare(impl->options.dataDirectory, error);
    if (!impl->authority) return nullptr;

    const std::string chainFile = impl->authority->serverCertificateChainFile();
    const std::string keyFile = impl->authority->serverKeyFile();
    // The callback runs inside the constructor, so capturing the local file names by reference is
    // valid. It requires TLS 1.2 or later, refuses renegotiation, and checks that the key matches
    // the chain. A false result leaves the server invalid.
    impl->http = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        SSL_CTX_set_options(&context, SSL_OP_NO_RENEGOTIATION);
        return SSL_CTX_use_certificate_chain_file(&context, chainFile.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&context) == 1;
    });
    if (!impl->http->is_valid()) {
        if (error) *error = storeError(StoreErrorCode::CertificateFailed, "The server certificate could not be loaded");
        return nullptr;
    }
    // At least two workers, so one handler stalled on a fault does not hold up every other
    // request.
    const std::size_t threads = std::max<std::size_t>(options.threads, 2);
    impl->http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Each connection serves up to 1000 requests; reads and writes time out after 10 seconds.
    impl->http->set_keep_alive_max_count(1000);
    impl->http->set_read_timeout(10);
    impl->http->set_write_timeout(10);
    // Bodies above the ceiling are refused before they are read; each route has its own
    // smaller limit on top.
    impl->http->set_payload_max_length(options.maxRequestBodyBytes);

    // The raw pointer stays valid because the unique_ptr is later moved into StoreServer without
    // moving the object it points to.
    Impl* raw = impl.get();
    auto handler = [raw](const httplib::Request& request, httplib::Response& response) { raw->handle(request, response); };
    // Every path of each of these methods reaches handle, which does all the routing itself.
    impl->http->Get(".*", handler);
    impl->http->Post(".*", handler);
    impl->http->Put(".*", handler);
    impl->http->Patch(".*", handler);
    impl->http->Delete(".*", handler);
    impl->http->Options(".*", handler);

    if (options.port == 0) {
        // Port 0 lets the system pick a free port; bind_to_any_port returns it, or a negative
        // value on failure.
        impl->port = impl->http->bind_to_any_port(options.host);
    } else {
        impl->port = impl->http->bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (impl->port <= 0) {
        if (error) {
            *error = storeError(StoreErrorCode::ListenFailed,
                                "Could not listen on " + options.host + ":" + std::to_string(options.port));
        }
        return nullptr;
    }
    // The listener thread runs the accept loop until http->stop(); stop() joins it.
    impl->listener = std::thread([raw] { raw->http->listen_after_bind(); });
    return std::unique_ptr<StoreServer>(new StoreServer(std::move(impl)));
}

void StoreServer::stop() {
    // The stop signal comes first, so waits in handle and provide return and their connections
    // close; then the server stops, and the listener is joined last.
    std::call_once(impl_->stopOnce, [this] {
        impl_->stopSignal.stop();
        impl_->http->stop();
        if (impl_->listener.joinable()) impl_->listener.join();
    });
}

int StoreServer::port() const {
    return impl_->port;
}

const std::string& StoreServer::host() const {
    return impl_->options.host;
}

std::string StoreServer::baseURL() const {
    const std::string& host = impl_->options.host;
    const std::string printed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "https://" + printed + ":" + std::to_string(impl_->port);
}

const std::string& StoreServer::caFile() const {
    // The authority's certificate file, which clients install to trust the server.
    return impl_->authority->certificateFile();
}

const std::string& StoreServer::rootDirectory() const {
    return impl_->options.rootDirectory;
}

void StoreServer::setFault(std::string path, const StoreFault& fault) {
    impl_->faults.set(std::move(path), fault);
}

void StoreServer::clearFault(const std::string& path) {
    impl_->faults.clear(path);
}

void StoreServer::clearFaults() {
    impl_->faults.clearAll();
}

// Copies the records oldest first. Requests still being answered show status 0.
std::vector<StoreRequestRecord> StoreServer::requests() const {
    std::lock_guard lock(impl_->recordsMutex);
    std::vector<StoreRequestRecord> result;
    for (const auto& [id, entry] : impl_->records) result.push_back(entry);
    return result;
}

// In-flight requests that finish after the clear find no entry and change nothing.
void StoreServer::clearRequests() {
    std::lock_guard lock(impl_->recordsMutex);
    impl_->records.clear();
}

const std::string& StoreServer::adminToken() const {
    return impl_->options.adminToken;
}

// Reached only for paths starting with "/_", and only when admin is on and the peer is admitted,
// since handle sends nothing else to handleAdmin.
void StoreServer::addAdminHandler(std::string method, std::string path, StoreHandler handler) {
    auto route = std::make_shared<Impl::AdminRoute>(Impl::AdminRoute{std::move(method), std::move(path), std::move(handler)});
    std::lock_guard lock(impl_->routesMutex);
    impl_->adminRoutes.push_back(std::move(route));
}

const std::string& StoreServer::dataDirectory() const {
    return impl_->options.dataDirectory;
}

// An invalid pattern returns false and adds nothing. Routes can be added while the server runs and
// apply to paths outside "/_".
bool StoreServer::addHandler(std::string method, const std::string& pathPattern, StoreHandler handler,
                             std::size_t maxBodyBytes) {
    std::regex pattern;
    try {
        pattern = std::regex(pathPattern);
    } catch (const std::regex_error&) {
        return false;
    }
    auto route = std::make_shared<Impl::Route>(Impl::Route{std::move(method), std::move(pattern), std::move(handler), maxBodyBytes});
    std::lock_guard lock(impl_->routesMutex);
    impl_->routes.push_back(std::move(route));
    return true;
}

}  // namespace store
