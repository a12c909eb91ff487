#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "StoreServer/StoreFault.h"
#include "StoreServer/StoreRequest.h"
#include "StoreServer/StoreResponse.h"

namespace store {

struct StoreServerOptions {
    std::string rootDirectory;  // the files served; required
    std::string dataDirectory;  // the certificate authority; empty: <Application Support>/quorix-store
    std::string host = "127.0.0.1";
    int port = 0;               // 0: any free port
    bool admin = false;         // the admin endpoints below
    std::string adminToken;     // what admin requests must present; empty: a random one
    std::size_t threads = 16;   // workers; stalled and dripping responses each hold one
    // No request body may be larger, whatever its route allows (413 otherwise).
    std::size_t maxRequestBodyBytes = 16 << 20;
};

// Body sizes the routes accept unless told otherwise.
inline constexpr std::size_t kStoreHandlerBodyLimit = 1 << 20;

// One request as the server saw it, for tests and demos that check what clients sent.
struct StoreRequestRecord {
    std::string method;
    std::string path;
    std::string range;    // the Range header, or ""
    std::string ifRange;  // the If-Range header, or ""
    int status = 0;       // 0 while the request is being answered
};

using StoreHandler = std::function<void(const StoreRequest&, StoreResponse&)>;

// The development store's HTTPS server. It listens on loopback with a certificate of its
// own certificate authority (see StoreCertificateAuthority; clients trust caFile()) and
// serves the files below the root folder read-only, with byte ranges, entity tags and
// Last-Modified dates, If-Range and conditional GETs. Large files stream from disk.
// (A Range header the HTTP library cannot parse gets 416 before any handler runs.)
//
// Faults: setFault() makes one path misbehave (see StoreFault); "*" covers every path.
// With `admin` on, the same is possible over HTTP from loopback peers that present the
// admin token (adminToken(); "Authorization: Bearer <token>"), for tests and demos in
// other processes; without the token they get 401, and with `admin` off the endpoints do
// not exist (404):
//   POST   /_faults    a StoreFault in JSON: installs it
//   DELETE /_faults    removes every fault (or ?path=/p only that one)
//   GET    /_faults    the installed faults as a JSON array
//   GET    /_requests  the requests seen so far as a JSON array
//   any    /_echo      the request itself as JSON: method, path, query, headers (names in
//                      lower case) and body
// Paths beginning with "/_" are the server's own and never get faults.
//
// Request bodies are capped per route: none for the files, 256 KiB for the admin
// endpoints, 1 MiB for /_echo, and what addHandler() says for handlers; a larger body is
// answered 413 (and never read past maxRequestBodyBytes).
//
// Handlers added with addHandler() answer before the files; they match the method and
// a regular expression over the whole path, in the order they were added.
//
// Thread rule: thread-safe. Requests run on the server's worker threads; stop() (or
// destruction) ends stalls at once, closes every connection and waits for the workers.
class StoreServer {
public:
    static std::unique_ptr<StoreServer> start(const StoreServerOptions& options, pf::Ref<pf::Error>* error = nullptr);
    ~StoreServer();
    StoreServer(const StoreServer&) = delete;
    StoreServer& operator=(const StoreServer&) = delete;

    int port() const;
    const std::string& host() const;
    // "https://127.0.0.1:PORT" (IPv6 hosts in brackets).
    std::string baseURL() const;
    // The certificate authority's certificate: what clients must trust.
    const std::string& caFile() const;
    const std::string& rootDirectory() const;

    void setFault(std::string path, const StoreFault& fault);
    void clearFault(const std::string& path);
    void clearFaults();

    std::vector<StoreRequestRecord> requests() const;
    void clearRequests();

    // The token admin requests present (empty unless the admin endpoints are on).
    const std::string& adminToken() const;

    // False when the pattern is not a valid regular expression. Bodies larger than
    // `maxBodyBytes` are answered 413 without calling the handler.
    bool addHandler(std::string method, const std::string& pathPattern, StoreHandler handler,
                    std::size_t maxBodyBytes = kStoreHandlerBodyLimit);

    // An admin endpoint of another part of the store, answered like the server's own: only
    // with `admin` on and the admin token presented. The path is matched exactly.
    void addAdminHandler(std::string method, std::string path, StoreHandler handler);

    // The folder of the store's data (the certificate authority, databases).
    const std::string& dataDirectory() const;

    void stop();

private:
    struct Impl;
    explicit StoreServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace store
