#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "StoreServer/StoreDatabase.h"
#include "StoreServer/StoreServer.h"
#include "StoreServer/StoreStatsdReceiver.h"

namespace store {

struct StoreWebAPIOptions {
    std::string databasePath;  // empty: "store.sqlite" in the server's data folder
    int statsdPort = 0;        // 0: any free UDP port on the server's host
};

// The store's web API on a StoreServer: the endpoints manifest, the customer API, the
// catalogue, event intake and a statsd receiver, over the data of a StoreDatabase seeded
// with the test customers and the catalogue fixtures. Every route is one row of one table (StoreWebAPI.cpp): method, path, who may
// call it (anyone, or a signed-in customer presenting "Authorization: Bearer <auth
// token>", checked once before any handler), the body it takes (none, a form, or JSON
// read with the row's size and nesting limits) and its handler. Failures answer as JSON:
//   {"errors": [{"status": "401", "code": "invalid_credentials", "title": "…"}]}
// Routes:
//   GET  /endpoints.json                          the manifest; endpoints point at this server
//   GET  /download-desktop-client                 the HTML page offering the desktop client's
//                                                 archive (/com.quorix.DesktopClient/Quorix.zip)
//                                                 that the desktop-client errors open
//   POST /api/customer/v3/auth_token              form email, password -> auth token
//   POST /api/customer/v3/auth_by_access_token    form access_token -> auth token
//   GET  /api/customer/v3/token                   (customer) the signed-in customer
//   GET  /api/customer/v3/customer                (customer) the customer's identity
//   POST /events                                  one analytics event (a JSON object)
//   GET  /track/?data=<Base64 of JSON>            the public analytics service's track call:
//                                                 "1" when taken (kept among the events as
//                                                 {"track": …}), "0" when unreadable
//   GET  /api/store/v3/catalog                    every app and collection (StoreCatalogue)
//   GET  /api/store/v3/apps/<ID>                  one app with its versions and resources and
//                                                 the collections listing it; 404 app_not_found
// The files the catalogue's resources point at (vendor archives, icons, screenshots) are
// files of the server's root, served with ranges like every file.
// Admin endpoints (with the server's admin token): GET /_events (the events kept, with
// their count), DELETE /_events, GET /_statsd (the receiver's port and the lines it got),
// DELETE /_statsd.
// Faults set on the server apply to these routes like to any other path.
// Thread rule: thread-safe; handlers run on the server's worker threads. Destroy it only
// after the server has stopped.
class StoreWebAPI {
public:
    static std::unique_ptr<StoreWebAPI> install(StoreServer& server, const StoreWebAPIOptions& options = {},
                                                pf::Ref<pf::Error>* error = nullptr);
    ~StoreWebAPI();
    StoreWebAPI(const StoreWebAPI&) = delete;
    StoreWebAPI& operator=(const StoreWebAPI&) = delete;

    StoreDatabase& database() const;
    StoreStatsdReceiver& statsdReceiver() const;

    struct Impl;

private:
    explicit StoreWebAPI(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace store
