/*
 * Fetches an endpoints manifest over the shared URL session and, for an environment ID, turns the
 * fetched manifest into an environment. The completion handler checks the network response,
 * decodes the body as JSON and fills a new manifest. It reports the first failure through the
 * callback and returns.
 */
#include "SpecificTools/Environment/AFXEndpointsManifestFetching.h"

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace {

constexpr std::string_view kRequestID = "endpoints.json";
constexpr double kTimeout = 30;
// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::int64_t kMaximumManifestSize = 1 << 20;

}  // namespace

void AFXFetchEndpointsManifest(const pf::URL& url, AFXEndpointsManifestCallback callback) {
    // Local cache data is ignored, so each fetch asks the server again.
    pf::URLRequest request(url, pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request, [url, callback = std::move(callback)](const pf::Data& body, const pf::Ref<pf::HTTPURLResponse>& response,
                                                       const pf::Ref<pf::Error>& networkError) {
            if (pf::Ref<pf::Error> error = afx_interpretNetworkResponse(response, kRequestID, networkError)) {
                callback(error);
                return;
            }
            pf::Ref<pf::Error> error;
            const pf::Value json = KTJSONObjectWithText(body.stringView(), &error);
            if (json.isNil()) {
                callback(afx_makeServerResponseParsingErrorOnOperation(kRequestID, error));
                return;
            }
            auto manifest = AFXEndpointsManifest::make();
            // Only a false result is a failure here; an element error set alongside true is not
            // passed on.
            if (!manifest->setupWithJSON(json, &error)) {
                KT_LOG_ERROR("Did fail to parse endpoints manifest at %@ with error %@", url, error);
                callback(error);
                return;
            }
            // The origin URL is set only on success, just before the manifest goes out.
            manifest->setOriginURL(url);
            callback(manifest);
        });
    // 1 << 20 is 1,048,576 bytes; the limit is set before resume starts the task.
    task->setMaximumBodySize(kMaximumManifestSize);
    task->resume();
}

void AFXFetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& identifier, AFXEnvironmentCallback callback) {
    // The ID is captured so it is still held when the callback turns the manifest into its
    // environment.
    AFXFetchEndpointsManifest(identifier->manifestURL(),
                              [identifier, callback = std::move(callback)](const auto& result) {
                                  callback(result.liftValue([&](const pf::Ref<AFXEndpointsManifest>& manifest) {
                                      return manifest->makeEnvironmentWithID(identifier);
                                  }));
                              });
}
