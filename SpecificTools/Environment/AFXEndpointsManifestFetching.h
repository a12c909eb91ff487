#pragma once

#include <functional>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// Loading a deployment's endpoints manifest from its URL over the platform's URL session
// (HTTPS, with $QUORIX_CA_FILE trusted besides the system's authorities).
// Failures are the catalogue's: network and HTTP failures as the response interpretation
// gives them (request ID "endpoints.json"), a body that is no JSON the server-response
// parsing error over the decoding error, a document that is no manifest the reader's or
// the corrupted-manifest error.
// Thread rule: free functions; the callback runs on the URL session's delegate queue.

using AFXEndpointsManifestCallback = std::function<void(const KTValueOrError<pf::Ref<AFXEndpointsManifest>>&)>;
using AFXEnvironmentCallback = std::function<void(const KTValueOrError<pf::Ref<AFXEnvironment>>&)>;

// The manifest at `url`, its originURL set to `url`.
void AFXFetchEndpointsManifest(const pf::URL& url, AFXEndpointsManifestCallback callback);
// The environment of the ID, made from the manifest at the ID's manifest URL.
void AFXFetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& identifier, AFXEnvironmentCallback callback);
