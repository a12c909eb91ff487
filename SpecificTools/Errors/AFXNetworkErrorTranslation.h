#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/HTTPURLResponse.h"

// Turning the outcome of a request to the store into the catalogue's errors, and client
// errors into their customer form.
// Thread rule: stateless free functions, callable from any thread.

// The error a request ended with, or null when it succeeded:
// - a non-zero integer under "fake_<requestID>" in the shared defaults forces an error of
//   the framework's domain with that code and user info {"fake": true}, whatever happened;
// - a cancelled network error comes back unchanged;
// - a connection aborted by software on this computer (POSIX ECONNABORTED) becomes the
//   "software blocks network" error, a lost or missing connection the "not connected"
//   error, any other network error the "connection issues" error, each over it;
// - otherwise the HTTP status decides (no response counts as status 0): 2xx succeeds, 5xx
//   is a server error on the response URL, 400/401, 402, 403, 404, 409 and 424 become
//   -401400 … -401424 and 410 the outdated-desktop-client error; anything else is
//   -401540. The HTTP client and unknown-status errors carry the "server error"
//   accessibility identifier.
pf::Ref<pf::Error> afx_interpretNetworkResponse(const pf::Ref<pf::HTTPURLResponse>& response, std::string_view requestID,
                                                const pf::Ref<pf::Error>& networkError);

// The customer form of an HTTP client error (-401400 -> -401081, -401402 -> -401085,
// -401403 -> -401083, -401404 -> -401082 (invalid token), -401409 -> -401088,
// -401424 -> -401084), keeping its user info; any other error is returned as it is.
pf::Ref<pf::Error> afx_customerError(const pf::Ref<pf::Error>& error);
