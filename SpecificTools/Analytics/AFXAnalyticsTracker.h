#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/ObservationToken.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/Analytics/AFXDataHub.h"

// Measurement Protocol parameter keys.
inline constexpr std::string_view AFXAnalyticsHitTypeKey = "t";
inline constexpr std::string_view AFXAnalyticsEventCategoryKey = "ec";
inline constexpr std::string_view AFXAnalyticsEventActionKey = "ea";
inline constexpr std::string_view AFXAnalyticsEventLabelKey = "el";
inline constexpr std::string_view AFXAnalyticsEventValueKey = "ev";
inline constexpr std::string_view AFXAnalyticsDataSourceKey = "ds";
inline constexpr std::string_view AFXAnalyticsContentDescriptionKey = "cd";
inline constexpr std::string_view AFXAnalyticsUserIDKey = "uid";
inline constexpr std::string_view AFXAnalyticsViewportSizeKey = "vp";
inline constexpr std::string_view AFXAnalyticsTimingCategoryKey = "utc";
inline constexpr std::string_view AFXAnalyticsTimingVariableKey = "utv";
inline constexpr std::string_view AFXAnalyticsTimingTimeKey = "utt";
inline constexpr std::string_view AFXAnalyticsTimingLabelKey = "utl";
inline constexpr std::string_view AFXAnalyticsNonInteractionKey = "ni";

// Defaults the tracker reads.
inline constexpr std::string_view AFXAnalyticsConsentKey = "SUSendProfileInfo";
inline constexpr std::string_view AFXAnalyticsRemoteSwitchKey = "RemoteConfigEnableUsageTracking";
inline constexpr std::string_view AFXAnalyticsSessionIdentifierKey = "VT_SID";
inline constexpr std::string_view AFXAnalyticsCustomGAIDKey = "AnalyticsCustomGAID";
inline constexpr std::string_view AFXAnalyticsUseDebugGAIDKey = "AnalyticsUseDebugGAID";
inline constexpr std::string_view AFXAnalyticsDeferredQueueKey = "AFXAnalyticsTrackerDeferredQueue";
inline constexpr std::string_view AFXAnalyticsDebugEventNotification = "AnalyticsEvent";

// The framework's usage analytics front end: screens, modal screens, events and timings in
// the Measurement Protocol's vocabulary, completed (hit type, screen name, user ID) and
// handed to the data hub one hit at a time.
//
// Hits go out only while both the user and the environment allow them: the user's consent
// ("SUSendProfileInfo" and the remote switch "RemoteConfigEnableUsageTracking", both true
// unless set, read when the tracker is made) and the owner's switch setEnabled(), which
// the services factory sets from its environment's isAnalyticsTrackingEnabled. Neither
// alone turns tracking on.
//
// Thread rule: thread-safe. Tracking calls may come from any thread and go straight to the
// data hub; screens, duplication tables and cached values are guarded by one mutex; the
// request queue and the request in flight belong to the serial queue
// "com.brevik.analytics-tracker.internal-queue".
class AFXAnalyticsTracker : public pf::Object {
    PF_DECLARE_CLASS(AFXAnalyticsTracker)

public:
    using DebugObserver = std::function<void(std::string_view name, const pf::Ref<AFXAnalyticsTracker>& tracker,
                                             const pf::Dictionary& userInfo)>;
    using RequestSender = std::function<void(const pf::URLRequest& request, std::function<void()> completion)>;

    // A tracker with its own identification and a data hub of the default configuration,
    // on the framework's standard user defaults.
    static pf::Ref<AFXAnalyticsTracker> trackerWithApplicationName(std::string applicationName,
                                                                   std::string applicationIdentifier,
                                                                   const pf::Ref<pf::Object>& monitorsCoordinator = nullptr);
    static pf::Ref<AFXAnalyticsTracker> make(std::string applicationName, std::string applicationIdentifier,
                                             pf::Ref<AFXDataHub> dataHub, pf::Ref<pf::UserDefaults> userDefaults);

    const pf::Ref<AFXDataHub>& dataHub() const { return dataHub_; }
    // The name, percent-encoded ("&" as "%26").
    const std::string& applicationName() const { return applicationName_; }
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }

    bool enabled() const;
    void setEnabled(bool environmentAllows);
    bool hasUserConsent() const { return consent_; }

    void trackEventWithParameters(const pf::Dictionary& parameters);
    void trackTimingWithParameters(const pf::Dictionary& parameters);
    void trackView(const std::optional<std::string>& name);
    void trackModalView(const std::string& name);
    void switchToModalView(const std::string& name);
    void stopTrackingModalView();

    void deferEventWithParameters(const std::optional<pf::Dictionary>& parameters);
    void sendDeferredEvents();
    void cancelDeferredEvents();

    void duplicateEventsForCategory(const std::string& category, const std::string& GAID);
    void stopDuplicatingEventsForCategory(const std::string& category);
    void duplicateViewsToGAID(const std::string& GAID);
    void stopDuplicatingViews();
    std::map<std::string, std::string> additionalIdentifiers() const;
    std::optional<std::string> additionalViewsIdentifier() const;

    // With "ShowDebugMenu" on and an event hit, the observers hear "AnalyticsEvent" with the
    // parameters plus {"gaid": GAID}.
    void debugEvent(const pf::Dictionary& parameters, const std::string& GAID);
    void addDebugObserver(DebugObserver observer);

    // Measurement Protocol requests, one in flight at a time in FIFO order.
    void addSendingRequest(const pf::URLRequest& request);
    // `sender` replaces the shared URL session (tests); it must call completion once.
    void setRequestSender(RequestSender sender);

    // Watches the coordinator's "activeIssues" (a set of objects): every issue that joins the
    // set and has an "analyticsIdentifier" is reported as the event {"ec": "Dashboard",
    // "ea": "First Launch Health", "el": <identifier>, "ev": 1}. A set appearing or going
    // away is not a change of issues.
    void observeMonitorsCoordinator(const pf::Ref<pf::Object>& monitorsCoordinator);

    void applicationDidFinishLaunching();
    std::optional<pf::Date> launchDate() const;
    // The application's version texts changed: it is read again on next use.
    void humanReadableValuesDidChange();

    // Building blocks.
    pf::Dictionary filteredDictionaryForParameters(const pf::Dictionary& parameters, std::string_view hitType,
                                                   bool includeContentDescription) const;
    std::string requestStringForDictionary(const pf::Dictionary& parameters, const std::string& GAID) const;
    std::string baseURLStringForGAID(const std::string& GAID) const;
    std::optional<std::string> contentDescription() const;
    std::optional<std::string> currentScreen() const;
    std::vector<std::string> modalScreens() const;
    std::string systemInfo() const;
    std::string userAgentString() const;
    std::string userIdentifier() const;
    std::string applicationVersion() const;
    bool isBeta() const;
    // The "uid" of every hit: "VT_SID" of the shared defaults, made (an upper-case UUID) and
    // stored there on first use when it is missing, then kept for the tracker's life.
    std::string vantorSessionIdentifier() const;
    std::string analyticsGAID() const;
    std::string analyticsBackupIdentifier() const;

private:
    AFXAnalyticsTracker() = default;
    void send(const pf::Dictionary& parameters);
    void sendAppView(const std::string& name);
    // Internal queue.
    void sendNextRequest();
    void didSendRequest(std::uint64_t requestID);

    pf::Ref<AFXDataHub> dataHub_;
    pf::Ref<pf::UserDefaults> userDefaults_;
    std::string applicationName_;
    std::string applicationIdentifier_;
    bool consent_ = true;
    pf::DispatchQueueRef internalQueue_;

    mutable std::mutex mutex_;
    bool environmentAllows_ = false;                          // guarded by mutex_
    std::optional<std::string> currentScreen_;                // guarded by mutex_
    std::vector<std::string> modalScreens_;                   // guarded by mutex_, topmost first
    std::map<std::string, std::string> additionalIdentifiers_;  // guarded by mutex_
    std::optional<std::string> additionalViewsIdentifier_;    // guarded by mutex_
    std::optional<pf::Date> launchDate_;                      // guarded by mutex_
    mutable std::optional<std::string> applicationVersion_;   // guarded by mutex_
    mutable std::optional<std::string> sessionIdentifier_;    // guarded by mutex_
    std::vector<DebugObserver> debugObservers_;               // guarded by mutex_
    RequestSender requestSender_;                             // guarded by mutex_
    std::optional<pf::ObservationToken> issuesObservation_;   // guarded by mutex_

    // Internal queue.
    std::deque<std::pair<std::uint64_t, pf::URLRequest>> requestsQueue_;
    std::optional<std::uint64_t> currentlySendingRequest_;
    std::uint64_t nextRequestID_ = 0;
};
