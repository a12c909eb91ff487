/*
 * Holds the project token and track URL. It turns an event into a request URL whose "data" query
 * value is percent-encoded Base64 of the event JSON.
 */
#include "SpecificTools/Analytics/AFXMixpanelConfiguration.h"

#include "Platform/System/Encoding.h"
#include "SpecificTools/Analytics/AFXAnalyticsJSON.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "SpecificTools/Errors/AFXURLQueryEncoding.h"

PF_DEFINE_CLASS(AFXMixpanelConfiguration, pf::Object, )

pf::Ref<AFXMixpanelConfiguration> AFXMixpanelConfiguration::make(std::string token, std::optional<pf::URL> trackURL) {
    auto configuration = pf::make<AFXMixpanelConfiguration>();
    configuration->token_ = std::move(token);
    // With no URL given, the track path on the store's web host is used.
    configuration->trackURL_ = trackURL.value_or(AFXStoreWebHostURL().byAppendingPathComponent("track", true));
    return configuration;
}

std::optional<pf::URL> AFXMixpanelConfiguration::makeRequestURLWithEvent(std::string_view event,
                                                                         const pf::Dictionary& properties) const {
    pf::Dictionary withToken = properties;
    // Set after copying, so a caller's own "token" property is replaced.
    withToken.set("token", token_);
    const std::optional<std::string> json = AFXAnalyticsJSONText(pf::Dictionary{{"event", event}, {"properties", withToken}});
    if (!json) return std::nullopt;
    const std::string data = pf::base64Encode(pf::Data::fromString(*json));
    // The URL is rebuilt from text and parsed again, so text that fails to parse also gives none.
    return pf::URL::fromString(trackURL_.absoluteString() + "?data=" + afx_percentEncodeQueryValue(data));
}
