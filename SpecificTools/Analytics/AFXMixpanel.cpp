/*
 * Sends events to the public analytics service while enabled. trackEvent adds "distinct_id" and
 * "mac" to a copy of the properties, then has the configuration encode the whole event into a
 * request URL. It then starts the request in the shared URL session, and the completion reports
 * whether the service accepted the event. The MAC address is looked up once and cached under a
 * mutex.
 */
#include "SpecificTools/Analytics/AFXMixpanel.h"

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Analytics/AFXDataHub.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(AFXMixpanel, pf::Object, )

pf::Ref<AFXMixpanel> AFXMixpanel::make(pf::Ref<AFXAnalyticsIdentification> identification,
                                       pf::Ref<AFXMixpanelConfiguration> configuration) {
    auto mixpanel = pf::make<AFXMixpanel>();
    mixpanel->identification_ = std::move(identification);
    mixpanel->configuration_ = std::move(configuration);
    return mixpanel;
}

std::string AFXMixpanel::mac() const {
    std::lock_guard lock(mutex_);
    // The lookup happens under the lock, so concurrent first callers wait and the identification
    // is asked only once.
    if (!mac_) mac_ = identification_->primaryMACAddress();
    return *mac_;
}

std::string AFXMixpanel::cid() const {
    return afx_standardUserDefaults()->stringForKey(AFXDataHubUIDKey).value_or("");
}

void AFXMixpanel::trackEvent(const std::string& event, const pf::Dictionary& properties, Completion completion) {
    // When disabled, nothing is sent and the completion is never called.
    if (!enabled()) return;
    pf::Dictionary completed = properties;
    // Set on the copy after the caller's properties, so these replace same-named ones; empty
    // values are left out.
    if (const std::string distinct = cid(); !distinct.empty()) completed.set("distinct_id", distinct);
    if (const std::string address = mac(); !address.empty()) completed.set("mac", address);
    const std::optional<pf::URL> url = configuration_->makeRequestURLWithEvent(event, completed);
    KT_ASSERT(url.has_value(), "Did fail to transform payloadObject to json for Mixpanel");
    pf::URLRequest request(*url, pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request, [event, completed, completion = std::move(completion)](
                     const pf::Data& body, const pf::Ref<pf::HTTPURLResponse>& response, const pf::Ref<pf::Error>&) {
            // Both a 2xx status and a body of exactly "1" are needed: a 200 with any other body,
            // or no response at all, counts as not sent.
            const bool sent = response && response->statusCode() >= 200 && response->statusCode() <= 299 &&
                              body.stringView() == "1";
            if (sent) {
                KT_LOG_INFO("[Mixpanel] Did send event %@ with properties %@", event, completed);
            } else {
                KT_LOG_ERROR("[Mixpanel] Failed to send event %@ with response: %@", event, response);
            }
            // An empty completion, the default, is skipped.
            if (completion) completion(sent);
        });
    task->resume();
}
