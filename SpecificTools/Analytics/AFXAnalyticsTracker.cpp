/*
 * Sends analytics hits through a data hub and keeps the tracker's bookkeeping. Events and timings
 * pass through filteredDictionaryForParameters, which adds the hit type, the current screen and
 * the stored session identifier and drops null values. send then forwards them to the data hub
 * when consent and the environment both allow it. Screen state is a current screen plus a stack of
 * modal screens, newest first, whose top serves as the content description. Hit URLs from
 * requestStringForDictionary are sent one at a time from internalQueue_, each completion starting
 * the next. Locked state lives under mutex_; the request queue is touched only by tasks on
 * internalQueue_.
 */
#include "SpecificTools/Analytics/AFXAnalyticsTracker.h"

#include <algorithm>
#include <cctype>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/URLSession.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"
#include "SpecificTools/Errors/AFXURLQueryEncoding.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

PF_DEFINE_CLASS(AFXAnalyticsTracker, pf::Object, )

namespace {

// The built-in tracking IDs, put together at run time.
std::string builtInGAID(char last) {
    // Builds a fixed "UA-" prefix with digits, a hyphen and the given last character.
    // analyticsGAID passes '1' or '2', and the backup ID uses '3'.
    std::string id = "UA-";
    for (char c : {'5', '1', '0', '7', '2', '9', '4'}) id += c;
    id += '-';
    id += last;
    return id;
}

// Text for a query component: strings as they are, booleans as "1" or "0", and everything else by
// its description.
std::string valueText(const pf::Value& value) {
    if (const std::string* text = value.string()) return *text;
    if (const pf::Number* number = value.number()) {
        if (number->isBool()) return number->boolValue() ? "1" : "0";
        return value.description();
    }
    return value.description();
}

}  // namespace

pf::Ref<AFXAnalyticsTracker> AFXAnalyticsTracker::trackerWithApplicationName(std::string applicationName,
                                                                             std::string applicationIdentifier,
                                                                             const pf::Ref<pf::Object>& monitorsCoordinator) {
    // Wires one identification into a data hub with the default configuration, and uses the shared
    // defaults from AFXUserDefaults.
    auto identification = AFXAnalyticsIdentification::make(applicationName);
    auto hub = AFXDataHub::make(identification, AFXDataHubConfiguration::defaultConfiguration());
    auto tracker = make(std::move(applicationName), std::move(applicationIdentifier), hub, afx_standardUserDefaults());
    if (monitorsCoordinator) tracker->observeMonitorsCoordinator(monitorsCoordinator);
    return tracker;
}

void AFXAnalyticsTracker::observeMonitorsCoordinator(const pf::Ref<pf::Object>& monitorsCoordinator) {
    // The observer holds the tracker only weakly, so the coordinator's observation does not keep
    // it alive. If the tracker is already gone, the callback returns.
    std::weak_ptr<AFXAnalyticsTracker> weakSelf = std::static_pointer_cast<AFXAnalyticsTracker>(shared_from_this());
    auto token = monitorsCoordinator->addObserver(
        "activeIssues", pf::ObservingOptions::Old | pf::ObservingOptions::New,
        [weakSelf](const auto&, const auto&, const pf::KeyValueChange& change) {
            auto self = weakSelf.lock();
            const pf::Set* before = change.oldValue.set();
            const pf::Set* after = change.newValue.set();
            // Both the old and new values must be sets and must differ; any other change is
            // ignored.
            if (!self || !before || !after || *before == *after) return;
            for (const pf::Value& issue : *after) {
                // Only issues new in this change are reported, each as one Dashboard event
                // labelled with its analyticsIdentifier. Issues without a non-empty identifier are
                // skipped.
                if (before->contains(issue)) continue;
                const pf::Ref<pf::Object> object = issue.object();
                const pf::Value identifier = object ? object->valueForKey("analyticsIdentifier") : pf::Value();
                if (!identifier.string() || identifier.string()->empty()) continue;
                self->trackEventWithParameters({{AFXAnalyticsEventCategoryKey, "Dashboard"},
                                                {AFXAnalyticsEventActionKey, "First Launch Health"},
                                                {AFXAnalyticsEventLabelKey, *identifier.string()},
                                                {AFXAnalyticsEventValueKey, 1}});
            }
        });
    std::lock_guard lock(mutex_);
    issuesObservation_.emplace(std::move(token));
}

pf::Ref<AFXAnalyticsTracker> AFXAnalyticsTracker::make(std::string applicationName, std::string applicationIdentifier,
                                                       pf::Ref<AFXDataHub> dataHub, pf::Ref<pf::UserDefaults> userDefaults) {
    // Both switches default to on when the defaults hold no value of their own. consent_ is read
    // from them once here, so a later change to either key does not reach this tracker.
    pf::UserDefaults::registerDefaults(pf::Dictionary{{AFXAnalyticsConsentKey, true}, {AFXAnalyticsRemoteSwitchKey, true}});
    auto tracker = pf::make<AFXAnalyticsTracker>();
    // Stored percent-encoded for the query strings built below; send decodes it again for the data
    // hub.
    tracker->applicationName_ = afx_percentEncodeQueryValue(applicationName);
    tracker->applicationIdentifier_ = std::move(applicationIdentifier);
    tracker->dataHub_ = std::move(dataHub);
    tracker->userDefaults_ = std::move(userDefaults);
    tracker->consent_ = tracker->userDefaults_->boolForKey(AFXAnalyticsConsentKey) &&
                        tracker->userDefaults_->boolForKey(AFXAnalyticsRemoteSwitchKey);
    tracker->internalQueue_ = KTBuildInternalDispatchQueue("analytics-tracker");
    return tracker;
}

bool AFXAnalyticsTracker::enabled() const {
    std::lock_guard lock(mutex_);
    return consent_ && environmentAllows_;
}

void AFXAnalyticsTracker::setEnabled(bool environmentAllows) {
    std::lock_guard lock(mutex_);
    environmentAllows_ = environmentAllows;
}

pf::Dictionary AFXAnalyticsTracker::filteredDictionaryForParameters(const pf::Dictionary& parameters, std::string_view hitType,
                                                                    bool includeContentDescription) const {
    pf::Dictionary completed = parameters;
    completed.set(AFXAnalyticsHitTypeKey, hitType);
    // Only events get the content description, and only when the caller gave none. A screen of
    // nullopt adds nothing.
    if (includeContentDescription && !completed.contains(AFXAnalyticsContentDescriptionKey)) {
        if (auto description = contentDescription()) completed.set(AFXAnalyticsContentDescriptionKey, *description);
    }
    // The session identifier is made (and stored) by the first hit that needs it, so every
    // hit carries one, the first included.
    if (!completed.contains(AFXAnalyticsUserIDKey))
        completed.set(AFXAnalyticsUserIDKey, vantorSessionIdentifier());
    pf::Dictionary filtered;
    for (const auto& [key, value] : completed) {
        // Dropping nulls after the additions lets a caller pass a null under AFXAnalyticsUserIDKey
        // or the content description key to keep that key out entirely.
        if (!value.isNull()) filtered.set(key, value);
    }
    return filtered;
}

void AFXAnalyticsTracker::send(const pf::Dictionary& parameters) {
    // Hits made while disabled are dropped, not kept for later.
    if (!enabled()) return;
    // The data hub is given the current version and the decoded name before every hit.
    dataHub_->setAppVersion(applicationVersion());
    dataHub_->setAppName(pf::URL::percentDecode(applicationName_));
    dataHub_->trackEventWithParameters(parameters);
}

void AFXAnalyticsTracker::trackEventWithParameters(const pf::Dictionary& parameters) {
    send(filteredDictionaryForParameters(parameters, "event", true));
}

void AFXAnalyticsTracker::trackTimingWithParameters(const pf::Dictionary& parameters) {
    send(filteredDictionaryForParameters(parameters, "timing", false));
}

void AFXAnalyticsTracker::sendAppView(const std::string& name) {
    // App views skip filteredDictionaryForParameters. They carry no session identifier, only the
    // hit type and the screen name.
    send(pf::Dictionary{{AFXAnalyticsHitTypeKey, "appview"}, {AFXAnalyticsContentDescriptionKey, name}});
}

void AFXAnalyticsTracker::trackView(const std::optional<std::string>& name) {
    {
        std::lock_guard lock(mutex_);
        currentScreen_ = name;
    }
    // A screen of nullopt is recorded as no screen but is still sent, with an empty name.
    sendAppView(name.value_or(""));
}

void AFXAnalyticsTracker::trackModalView(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        // A screen already on the modal stack is neither pushed again nor sent. A new one goes to
        // the front, which is the top.
        if (std::find(modalScreens_.begin(), modalScreens_.end(), name) != modalScreens_.end()) return;
        modalScreens_.insert(modalScreens_.begin(), name);
    }
    sendAppView(name);
}

void AFXAnalyticsTracker::switchToModalView(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Replaces the top modal screen, or pushes one onto an empty stack, without sending an app
    // view.
    if (modalScreens_.empty()) {
        modalScreens_.push_back(name);
    } else {
        modalScreens_.front() = name;
    }
}

void AFXAnalyticsTracker::stopTrackingModalView() {
    std::optional<std::string> current;
    {
        std::lock_guard lock(mutex_);
        if (!modalScreens_.empty()) modalScreens_.erase(modalScreens_.begin());
        // While other modal screens remain, nothing is sent. Once the stack is empty, the
        // underlying screen is sent again as an app view.
        if (!modalScreens_.empty()) return;
        current = currentScreen_;
    }
    trackView(current);
}

std::optional<std::string> AFXAnalyticsTracker::contentDescription() const {
    std::lock_guard lock(mutex_);
    if (!modalScreens_.empty()) return modalScreens_.front();
    return currentScreen_;
}

std::optional<std::string> AFXAnalyticsTracker::currentScreen() const {
    std::lock_guard lock(mutex_);
    return currentScreen_;
}

std::vector<std::string> AFXAnalyticsTracker::modalScreens() const {
    std::lock_guard lock(mutex_);
    return modalScreens_;
}

void AFXAnalyticsTracker::deferEventWithParameters(const std::optional<pf::Dictionary>& parameters) {
    if (!parameters) return;
    // The deferred queue is kept in the defaults rather than in memory. Each call reads, appends
    // to and writes back the whole array.
    pf::Array queue = userDefaults_->arrayForKey(AFXAnalyticsDeferredQueueKey).value_or(pf::Array());
    queue.push_back(*parameters);
    userDefaults_->setObject(queue, AFXAnalyticsDeferredQueueKey);
}

void AFXAnalyticsTracker::sendDeferredEvents() {
    const pf::Array queue = userDefaults_->arrayForKey(AFXAnalyticsDeferredQueueKey).value_or(pf::Array());
    for (const pf::Value& entry : queue) {
        // Entries that are not dictionaries are skipped. The queue is removed afterwards whether
        // or not send passed each event on.
        if (const pf::Dictionary* parameters = entry.dictionary()) trackEventWithParameters(*parameters);
    }
    cancelDeferredEvents();
}

void AFXAnalyticsTracker::cancelDeferredEvents() {
    userDefaults_->removeObjectForKey(AFXAnalyticsDeferredQueueKey);
}

void AFXAnalyticsTracker::duplicateEventsForCategory(const std::string& category, const std::string& GAID) {
    // An empty category or ID is ignored. A second ID for the same category replaces the first.
    if (category.empty() || GAID.empty()) return;
    std::lock_guard lock(mutex_);
    additionalIdentifiers_[category] = GAID;
}

void AFXAnalyticsTracker::stopDuplicatingEventsForCategory(const std::string& category) {
    std::lock_guard lock(mutex_);
    additionalIdentifiers_.erase(category);
}

void AFXAnalyticsTracker::duplicateViewsToGAID(const std::string& GAID) {
    std::lock_guard lock(mutex_);
    additionalViewsIdentifier_ = GAID;
}

void AFXAnalyticsTracker::stopDuplicatingViews() {
    std::lock_guard lock(mutex_);
    additionalViewsIdentifier_.reset();
}

std::map<std::string, std::string> AFXAnalyticsTracker::additionalIdentifiers() const {
    std::lock_guard lock(mutex_);
    return additionalIdentifiers_;
}

std::optional<std::string> AFXAnalyticsTracker::additionalViewsIdentifier() const {
    std::lock_guard lock(mutex_);
    return additionalViewsIdentifier_;
}

void AFXAnalyticsTracker::addDebugObserver(DebugObserver observer) {
    std::lock_guard lock(mutex_);
    debugObservers_.push_back(std::move(observer));
}

void AFXAnalyticsTracker::debugEvent(const pf::Dictionary& parameters, const std::string& GAID) {
    // Debug observers hear only about event hits, and only while ShowDebugMenu is set in this
    // tracker's defaults. Each hit is passed on with "gaid" added.
    if (!userDefaults_->boolForKey(AFXUserDefaultsShowDebugMenuKey)) return;
    if (parameters[AFXAnalyticsHitTypeKey].stringView() != "event") return;
    pf::Dictionary userInfo = parameters;
    userInfo.set("gaid", GAID);
    std::vector<DebugObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // Observers are copied so they run without mutex_ held and may add further observers.
        observers = debugObservers_;
    }
    auto self = std::static_pointer_cast<AFXAnalyticsTracker>(shared_from_this());
    for (const auto& observer : observers) observer(AFXAnalyticsDebugEventNotification, self, userInfo);
}

void AFXAnalyticsTracker::setRequestSender(RequestSender sender) {
    std::lock_guard lock(mutex_);
    requestSender_ = std::move(sender);
}

void AFXAnalyticsTracker::addSendingRequest(const pf::URLRequest& request) {
    auto self = std::static_pointer_cast<AFXAnalyticsTracker>(shared_from_this());
    internalQueue_->async([self, request] {
        // Runs on internalQueue_. IDs count up from nextRequestID_, so each queued request has its
        // own.
        self->requestsQueue_.emplace_back(self->nextRequestID_++, request);
        self->sendNextRequest();
    });
}

void AFXAnalyticsTracker::sendNextRequest() {
    // At most one request is in flight. A later one waits in requestsQueue_ until didSendRequest
    // clears currentlySendingRequest_.
    if (currentlySendingRequest_ || requestsQueue_.empty()) return;
    auto [requestID, request] = requestsQueue_.front();
    requestsQueue_.pop_front();
    currentlySendingRequest_ = requestID;
    RequestSender sender;
    {
        std::lock_guard lock(mutex_);
        sender = requestSender_;
    }
    std::weak_ptr<AFXAnalyticsTracker> weakSelf = std::static_pointer_cast<AFXAnalyticsTracker>(shared_from_this());
    // The completion returns to internalQueue_ before touching any queue state. If the tracker is
    // already gone, the chain ends.
    auto completion = [weakSelf, requestID = requestID] {
        if (auto self = weakSelf.lock()) {
            self->internalQueue_->async([self, requestID] { self->didSendRequest(requestID); });
        }
    };
    // An installed sender replaces URLSession entirely. It must call the completion, or no later
    // request is sent.
    if (sender) {
        sender(request, completion);
        return;
    }
    // The answer is not looked at: Measurement Protocol hits are fire and forget.
    pf::URLSession::shared()
        ->dataTaskWithRequest(request, [completion](const pf::Data&, const auto&, const auto&) { completion(); })
        ->resume();
}

void AFXAnalyticsTracker::didSendRequest(std::uint64_t requestID) {
    // A completion for a request that is no longer current leaves the current one alone, but still
    // tries to start the next.
    if (currentlySendingRequest_ == requestID) currentlySendingRequest_.reset();
    sendNextRequest();
}

void AFXAnalyticsTracker::applicationDidFinishLaunching() {
    std::lock_guard lock(mutex_);
    launchDate_ = pf::Date::now();
}

std::optional<pf::Date> AFXAnalyticsTracker::launchDate() const {
    std::lock_guard lock(mutex_);
    return launchDate_;
}

void AFXAnalyticsTracker::humanReadableValuesDidChange() {
    std::lock_guard lock(mutex_);
    // Only the tracker's own copy is dropped. The next applicationVersion() fetches it again from
    // the identification.
    applicationVersion_.reset();
}

std::string AFXAnalyticsTracker::baseURLStringForGAID(const std::string& GAID) const {
    const std::string collect = AFXStoreWebHostURL().byAppendingPathComponent("collect").absoluteString();
    // For example, GAID "UA-1-1" gives
    // "<host>/collect?v=1&tid=UA-1-1&an=<name>&av=<version>&cid=<user id>". The name is already
    // encoded; the version is encoded here.
    return pf::format("%@?v=1&tid=%@&an=%@&av=%@&cid=%@", collect, GAID, applicationName_,
                      afx_percentEncodeQueryValue(applicationVersion()), userIdentifier());
}

std::string AFXAnalyticsTracker::requestStringForDictionary(const pf::Dictionary& parameters, const std::string& GAID) const {
    std::string text = baseURLStringForGAID(GAID);
    for (const auto& [key, value] : parameters) {
        // Each parameter becomes "&key=value" with only the value percent-encoded. The system
        // info, which starts with "&sr=", closes the string.
        text += pf::format("&%@=%@", valueText(key), afx_percentEncodeQueryValue(valueText(value)));
    }
    return text + systemInfo();
}

std::string AFXAnalyticsTracker::systemInfo() const {
    return dataHub_->identification()->systemInfo();
}

std::string AFXAnalyticsTracker::userAgentString() const {
    return dataHub_->identification()->userAgentString();
}

std::string AFXAnalyticsTracker::userIdentifier() const {
    return dataHub_->identification()->userIdentifier();
}

std::string AFXAnalyticsTracker::applicationVersion() const {
    std::lock_guard lock(mutex_);
    if (!applicationVersion_) applicationVersion_ = dataHub_->identification()->applicationVersion();
    return *applicationVersion_;
}

bool AFXAnalyticsTracker::isBeta() const {
    static const bool beta = [this] {
        std::string version = applicationVersion();
        std::transform(version.begin(), version.end(), version.begin(), [](unsigned char c) { return std::tolower(c); });
        return version.find('b') != std::string::npos;
    }();
    return beta;
}

std::string AFXAnalyticsTracker::vantorSessionIdentifier() const {
    std::lock_guard lock(mutex_);
    // The value in memory comes first, then the stored one. Only when neither exists is a new
    // upper-case random UUID made and stored, so later runs reuse it.
    if (sessionIdentifier_) return *sessionIdentifier_;
    std::optional<std::string> stored = userDefaults_->stringForKey(AFXAnalyticsSessionIdentifierKey);
    if (!stored || stored->empty()) {
        std::string made = pf::UUID::random().description();
        std::transform(made.begin(), made.end(), made.begin(), [](unsigned char c) { return std::toupper(c); });
        userDefaults_->setObject(made, AFXAnalyticsSessionIdentifierKey);
        stored = made;
    }
    sessionIdentifier_ = stored;
    return *stored;
}

std::string AFXAnalyticsTracker::analyticsGAID() const {
    // A non-empty custom ID in the defaults wins. Otherwise the debug switch picks the built-in ID
    // ending in '2' over the one ending in '1'.
    if (auto custom = userDefaults_->stringForKey(AFXAnalyticsCustomGAIDKey); custom && !custom->empty()) return *custom;
    return builtInGAID(userDefaults_->boolForKey(AFXAnalyticsUseDebugGAIDKey) ? '2' : '1');
}

std::string AFXAnalyticsTracker::analyticsBackupIdentifier() const {
    return builtInGAID('3');
}
