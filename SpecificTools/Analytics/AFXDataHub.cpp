/*
 * Sends each tracked event as one JSON POST. trackEventWithParameters queues a copy of the
 * parameters on the hub's serial queue. There, send builds the payload through
 * payloadForParameters, serialises it and starts a request in the shared URL session, whose answer
 * is only logged. The payload starts with identity values and ends with the event's own
 * parameters, so those win on a shared key. The app name, the app version and the cached MAC
 * address share one mutex.
 */
#include "SpecificTools/Analytics/AFXDataHub.h"

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Analytics/AFXAnalyticsJSON.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(AFXDataHub, pf::Object, )

pf::Ref<AFXDataHub> AFXDataHub::make(pf::Ref<AFXAnalyticsIdentification> identification,
                                     pf::Ref<AFXDataHubConfiguration> configuration) {
    auto hub = pf::make<AFXDataHub>();
    hub->identification_ = std::move(identification);
    hub->configuration_ = std::move(configuration);
    hub->sendingEventsQueue_ = KTBuildInternalDispatchQueue("sending-event-queue");
    return hub;
}

std::optional<std::string> AFXDataHub::appName() const {
    std::lock_guard lock(mutex_);
    return appName_;
}

void AFXDataHub::setAppName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    appName_ = std::move(name);
}

std::optional<std::string> AFXDataHub::appVersion() const {
    std::lock_guard lock(mutex_);
    return appVersion_;
}

void AFXDataHub::setAppVersion(std::optional<std::string> version) {
    std::lock_guard lock(mutex_);
    appVersion_ = std::move(version);
}

std::string AFXDataHub::mac() const {
    {
        std::lock_guard lock(mutex_);
        if (mac_) return *mac_;
    }
    // The identification is asked outside the lock, so a slow lookup does not hold up the name
    // accessors; if two threads race, the first address stored is kept and both threads return it.
    std::string address = identification_->primaryMACAddress();
    std::lock_guard lock(mutex_);
    if (!mac_) mac_ = std::move(address);
    return *mac_;
}

std::string AFXDataHub::cid() const {
    return afx_standardUserDefaults()->stringForKey(AFXDataHubUIDKey).value_or("");
}

pf::Dictionary AFXDataHub::payloadForParameters(const pf::Dictionary& parameters) const {
    pf::Dictionary payload;
    // An empty UID or MAC address leaves its key out rather than sending an empty string.
    if (const std::string uid = cid(); !uid.empty()) payload.set("quorix_uid", uid);
    if (const std::string address = mac(); !address.empty()) payload.set("mac", address);
    payload.set("an", appName().value_or("Quorix"));
    // This is always the framework version constant; the app version set on the hub does not enter
    // the payload.
    payload.set("av", kFrameworkVersion);
    const std::string systemInfo = identification_->systemInfo();
    std::string_view info = systemInfo;
    // For "&sr=0x0&vp=0x0&ul=fr-FR" the leading empty piece has no '=' and is skipped, which gives
    // sr, vp and ul; only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    while (!info.empty()) {
        const std::size_t end = info.find('&');
        const std::string_view piece = info.substr(0, end);
        info = end == std::string_view::npos ? std::string_view() : info.substr(end + 1);
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        payload.set(std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1)));
    }
    for (const auto& [key, value] : parameters) payload.set(key, value);
    return payload;
}

void AFXDataHub::trackEventWithParameters(const pf::Dictionary& parameters) {
    // The strong reference keeps the hub alive until its queued send has run, even if the caller
    // lets go of it; the parameters are captured by value.
    auto self = std::static_pointer_cast<const AFXDataHub>(shared_from_this());
    sendingEventsQueue_->async([self, parameters] { self->send(parameters); });
}

void AFXDataHub::flush() const {
    // This works because the queue is serial: the empty block runs only after every send queued
    // before it.
    sendingEventsQueue_->sync([] {});
}

void AFXDataHub::send(const pf::Dictionary& parameters) const {
    const std::optional<std::string> body = AFXAnalyticsJSONText(payloadForParameters(parameters));
    if (!body) return;  // no JSON form: the event is dropped
    pf::URLRequest request(configuration_->baseURL());
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/json", "Content-Type");
    request.setValueForHTTPHeaderField(identification_->userAgentString(), "User-Agent");
    request.setHTTPBody(pf::Data::fromString(*body));
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request, [parameters](const pf::Data&, const pf::Ref<pf::HTTPURLResponse>& response, const pf::Ref<pf::Error>&) {
            // The error argument is not read: a missing response counts as a failure like any
            // non-2xx status, and nothing retries.
            if (response && response->statusCode() >= 200 && response->statusCode() <= 299) {
                KT_LOG_INFO("[Data Hub] Did send event with parameters %@", parameters);
            } else {
                KT_LOG_ERROR("[Data Hub] Failed to send event with response: %@", response);
            }
        });
    task->resume();
}
