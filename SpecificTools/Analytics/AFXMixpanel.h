#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Dictionary.h"
#include "SpecificTools/Analytics/AFXAnalyticsIdentification.h"
#include "SpecificTools/Analytics/AFXMixpanelConfiguration.h"

// The second event sender, for the public analytics service: while enabled (off when
// made), each event goes out as one GET of the configuration's request URL, its properties
// completed with "distinct_id" (the "AFXDataHubUID" default) and "mac" when they exist.
// Success is a 2xx answer whose body is exactly "1"; anything else is logged as a failure.
// Thread rule: thread-safe; the request is built on the caller's thread and sent in the
// shared URL session; the cached MAC address is guarded by a mutex.
class AFXMixpanel : public pf::Object {
    PF_DECLARE_CLASS(AFXMixpanel)

public:
    // Called with whether the service took the event (for tests and diagnostics).
    using Completion = std::function<void(bool sent)>;

    static pf::Ref<AFXMixpanel> make(pf::Ref<AFXAnalyticsIdentification> identification,
                                     pf::Ref<AFXMixpanelConfiguration> configuration);

    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    std::string mac() const;
    std::string cid() const;

    void trackEvent(const std::string& event, const pf::Dictionary& properties, Completion completion = {});

private:
    AFXMixpanel() = default;
    pf::Ref<AFXAnalyticsIdentification> identification_;
    pf::Ref<AFXMixpanelConfiguration> configuration_;
    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    mutable std::optional<std::string> mac_;  // guarded by mutex_
};
