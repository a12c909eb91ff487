#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Analytics/AFXAnalyticsIdentification.h"
#include "SpecificTools/Analytics/AFXDataHubConfiguration.h"

inline constexpr std::string_view AFXDataHubUIDKey = "AFXDataHubUID";

// The analytics uploader: every event goes at once, as one JSON object POSTed to the
// configuration's events URL with the identification's user agent:
//   {"quorix_uid": <AFXDataHubUID default, when set>, "mac": <MAC address, when known>,
//    "an": <application name or "Quorix">, "av": "1.9.8",
//    "sr", "vp", "ul": <from the identification's system info>, ...the event's parameters}
// (a later entry replaces an earlier one of the same key). No batching, no retry, nothing
// kept: an answer other than 2xx is logged and the event is gone.
// Thread rule: thread-safe. Requests are built on the serial queue
// "com.brevik.sending-event-queue.internal-queue" and run concurrently in the shared URL
// session; the names and the cached MAC address are guarded by a mutex.
class AFXDataHub : public pf::Object {
    PF_DECLARE_CLASS(AFXDataHub)

public:
    static constexpr std::string_view kFrameworkVersion = "1.9.8";

    static pf::Ref<AFXDataHub> make(pf::Ref<AFXAnalyticsIdentification> identification,
                                    pf::Ref<AFXDataHubConfiguration> configuration);

    const pf::Ref<AFXAnalyticsIdentification>& identification() const { return identification_; }
    const pf::Ref<AFXDataHubConfiguration>& configuration() const { return configuration_; }
    std::optional<std::string> appName() const;
    void setAppName(std::optional<std::string> name);
    std::optional<std::string> appVersion() const;
    void setAppVersion(std::optional<std::string> version);
    // The identification's MAC address, kept after the first use.
    std::string mac() const;
    // The "AFXDataHubUID" shared default, read on every use.
    std::string cid() const;

    // Queues one event and returns at once.
    void trackEventWithParameters(const pf::Dictionary& parameters);
    // The JSON object an event is sent as (for the sending queue and tests).
    pf::Dictionary payloadForParameters(const pf::Dictionary& parameters) const;

    // Waits until every event handed in so far has been sent off (not answered).
    void flush() const;

private:
    AFXDataHub() = default;
    void send(const pf::Dictionary& parameters) const;

    pf::Ref<AFXAnalyticsIdentification> identification_;
    pf::Ref<AFXDataHubConfiguration> configuration_;
    pf::DispatchQueueRef sendingEventsQueue_;
    mutable std::mutex mutex_;
    std::optional<std::string> appName_;          // guarded by mutex_
    std::optional<std::string> appVersion_;       // guarded by mutex_
    mutable std::optional<std::string> mac_;      // guarded by mutex_
};
