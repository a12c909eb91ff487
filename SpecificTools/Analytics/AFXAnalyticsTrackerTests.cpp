/*
 * Tests the tracker against a shared local services store that records every event the data hub
 * posts. SetUp clears the store's event log, each test builds trackers on the standard user
 * defaults inside a sandbox, and hits are read back from the store. Delivery is asynchronous, so
 * storedEvents polls the store, and eventsUpTo flushes the hub and sends a marker event from a
 * fresh enabled tracker, giving earlier hits time to arrive before the marker is stripped.
 * TestIssue and TestMonitorsCoordinator expose key-readable properties, so issue reporting can be
 * driven through setValueForKey.
 */
#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Analytics/AFXAnalyticsTracker.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"

// An issue whose only property, "analyticsIdentifier", is registered by PF_DEFINE_CLASS so the
// tracker can read it by key.
class TestIssue : public pf::Object {
    PF_DECLARE_CLASS(TestIssue)

public:
    std::string analyticsIdentifier_;
};
PF_DEFINE_CLASS(TestIssue, pf::Object, c.property("analyticsIdentifier", &TestIssue::analyticsIdentifier_);)

class TestMonitorsCoordinator : public pf::Object {
    PF_DECLARE_CLASS(TestMonitorsCoordinator)

public:
    // A pf::Value rather than a set, so a test can store a set of issues or a null value that
    // makes the set go away.
    pf::Value activeIssues_;
};
PF_DEFINE_CLASS(TestMonitorsCoordinator, pf::Object, c.property("activeIssues", &TestMonitorsCoordinator::activeIssues_);)

namespace {

// An empty identifier gives an issue the tracker must not report.
pf::Ref<TestIssue> issue(const std::string& identifier) {
    auto made = pf::make<TestIssue>();
    made->analyticsIdentifier_ = identifier;
    return made;
}

// Counts the events the store received (waiting a little for late ones).
std::vector<pf::Dictionary> storedEvents(const afx::test::ServicesStore& store, std::size_t expected) {
    std::vector<pf::Dictionary> events;
    // Polls up to 3000 times, 10 ms apart, rebuilding the list from the store's "/_events" answer
    // each round, and returns whatever it has once the count is reached or the attempts run out.
    // With an expected count of zero it returns after the first read, so proving that nothing
    // arrived rests on the marker in eventsUpTo.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        events.clear();
        const pf::Value answer = store.admin("GET", "/_events");
        // Each entry of the "events" array wraps the hit under "event"; the dereferences assume
        // that shape.
        for (const auto& entry : *(*answer.dictionary())["events"].array()) {
            events.push_back(*(*entry.dictionary())["event"].dictionary());
        }
        if (events.size() >= expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events;
}

class AFXAnalyticsTrackerTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        store = &afx::test::ServicesStore::shared();
        // The store is shared by every test, so each test starts from an empty event log.
        store->admin("DELETE", "/_events");
    }

    // Every tracker gets its own identification and a hub posting to the store's "/events", but
    // all trackers share the standard defaults, so consent and the session identifier carry over
    // from one tracker to the next.
    pf::Ref<AFXAnalyticsTracker> makeTracker(const std::string& name = "Tidewell") {
        auto identification = AFXAnalyticsIdentification::make(name);
        auto hub = AFXDataHub::make(identification, AFXDataHubConfiguration::make(store->url("/events")));
        return AFXAnalyticsTracker::make(name, "com.tidewell.vavorav", hub, afx_standardUserDefaults());
    }

    // Sends a marker event with tracking surely on, so that everything before it has had
    // the chance to arrive: the hub's queue is serial, and the store keeps arrival order
    // for requests sent one after another.
    std::vector<pf::Dictionary> eventsUpTo(const pf::Ref<AFXAnalyticsTracker>& tracker, std::size_t before) {
        tracker->dataHub()->flush();
        // The marker tracker reads consent when it is made. Without consent no marker is sent, and
        // the wait expects only `before` events.
        auto marker = makeTracker();
        marker->setEnabled(true);
        const bool consent = marker->hasUserConsent();
        if (consent) marker->trackEventWithParameters({{"ec", "marker"}});
        auto events = storedEvents(*store, before + (consent ? 1 : 0));
        // The marker is removed, so callers count only their own hits.
        std::erase_if(events, [](const pf::Dictionary& event) { return event["ec"] == pf::Value("marker"); });
        return events;
    }

    afx::test::ServicesStore* store = nullptr;
};

TEST_F(AFXAnalyticsTrackerTest, HitsNeedTheUsersConsentAndTheEnvironment) {
    struct Case {
        bool consent;
        bool environment;
        bool sends;
    } cases[] = {{false, true, false}, {true, false, false}, {false, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        store->admin("DELETE", "/_events");
        // Consent is written before makeTracker because the tracker reads it when it is made.
        afx_standardUserDefaults()->setObject(c.consent, AFXAnalyticsConsentKey);
        auto tracker = makeTracker();
        tracker->setEnabled(c.environment);
        EXPECT_EQ(tracker->enabled(), c.sends);
        tracker->trackEventWithParameters({{"ec", "Installer"}, {"ea", "start"}});
        tracker->dataHub()->flush();
        // Consent is restored so the marker can be sent. A blocked hit then counts as absent only
        // after the marker has arrived, not after a first empty read.
        afx_standardUserDefaults()->setObject(true, AFXAnalyticsConsentKey);
        const auto events = eventsUpTo(tracker, c.sends ? 1 : 0);
        EXPECT_EQ(events.size(), c.sends ? 1u : 0u) << "consent " << c.consent << ", environment " << c.environment;
    }
    // Consent is read when the tracker is made.
    afx_standardUserDefaults()->setObject(false, AFXAnalyticsRemoteSwitchKey);
    auto tracker = makeTracker();
    afx_standardUserDefaults()->setObject(true, AFXAnalyticsRemoteSwitchKey);
    tracker->setEnabled(true);
    EXPECT_FALSE(tracker->enabled());
}

TEST_F(AFXAnalyticsTrackerTest, HitsAreCompletedAndReachTheStore) {
    auto tracker = makeTracker();
    tracker->setEnabled(true);
    const std::string session = tracker->vantorSessionIdentifier();
    // Asking for the identifier must leave the same value under "VT_SID".
    EXPECT_EQ(session, afx_standardUserDefaults()->stringForKey(AFXAnalyticsSessionIdentifierKey));
    tracker->trackView("Welcome");
    tracker->trackModalView("Alert");
    // Six hits arrive in all: two appviews of Welcome, one of Alert, two events and one timing.
    tracker->trackModalView("Alert");  // already shown: no second hit
    // Null values are placeholders. The hit must lack both "el" and "uid", even though "uid" is
    // normally filled in.
    tracker->trackEventWithParameters({{"ec", "Installer"}, {"uid", pf::Value::null()}, {"el", pf::Value::null()}});
    // Replaces the topmost modal screen without a hit of its own: none of the six counted hits
    // names "Other alert".
    tracker->switchToModalView("Other alert");
    tracker->trackTimingWithParameters({{"utc", "download"}, {"utt", 1200}});
    // Popping the only modal screen sends the current screen, Welcome, again. That is the second
    // Welcome appview.
    tracker->stopTrackingModalView();  // the last modal screen: the current screen again
    tracker->trackEventWithParameters({{"ec", "Plain"}});
    // Requests run side by side, so the store may see them in any order.
    const auto events = eventsUpTo(tracker, 6);
    ASSERT_EQ(events.size(), 6u);
    auto count = [&](const pf::Dictionary& wanted) {
        return std::count_if(events.begin(), events.end(), [&](const pf::Dictionary& event) {
            for (const auto& [key, value] : wanted) {
                // A null wanted value means the key must be absent; any other value must match
                // exactly.
                if (value.isNull() ? event.contains(key) : !(event[key] == value)) return false;
            }
            return true;
        });
    };
    EXPECT_EQ(count({{"t", "appview"}, {"cd", "Welcome"}}), 2) << "the view, and again when the modal screen closed";
    EXPECT_EQ(count({{"t", "appview"}, {"cd", "Alert"}}), 1) << "a modal screen shown twice is one hit";
    // The topmost modal screen is the screen; a null placeholder is dropped, "uid" too.
    EXPECT_EQ(count({{"t", "event"}, {"ec", "Installer"}, {"cd", "Alert"}, {"an", "Tidewell"}, {"uid", pf::Value::null()},
                     {"el", pf::Value::null()}}),
              1);
    EXPECT_EQ(count({{"t", "event"}, {"ec", "Plain"}, {"cd", "Welcome"}, {"uid", session}}), 1);
    // A timing is expected without "cd" even while a modal screen is shown.
    EXPECT_EQ(count({{"t", "timing"}, {"utc", "download"}, {"cd", pf::Value::null()}}), 1) << "timings carry no screen";
    EXPECT_TRUE(tracker->modalScreens().empty());
}

// Nothing asked for the session identifier before the first hit: that hit makes it, stores
// it as "VT_SID" in the shared defaults, and every later hit, of this tracker or of one made
// afterwards (as in the next run of the program), carries the same "uid".
TEST_F(AFXAnalyticsTrackerTest, TheFirstHitMakesTheUserIDThatLaterHitsReuse) {
    // The suite where "VT_SID" is kept. The test requires it to start without one, so the first
    // hit has to make it.
    const auto shared = pf::UserDefaults::withSuiteName(AFXDesktopClientBundleIdentifier);
    ASSERT_FALSE(shared->stringForKey(AFXAnalyticsSessionIdentifierKey));
    auto first = makeTracker();
    first->setEnabled(true);
    first->trackEventWithParameters({{"ec", "first"}});
    first->trackTimingWithParameters({{"utc", "download"}, {"utt", 1200}});
    // A second tracker on the same defaults stands for the next run of the program.
    auto next = makeTracker();
    next->setEnabled(true);
    next->trackEventWithParameters({{"ec", "next run"}});
    // eventsUpTo flushes only `first`, so `next` flushes its own hub here.
    next->dataHub()->flush();
    const auto events = eventsUpTo(first, 3);
    ASSERT_EQ(events.size(), 3u);

    const std::optional<std::string> stored =
        shared->stringForKey(AFXAnalyticsSessionIdentifierKey);
    ASSERT_TRUE(stored);
    // 36 characters is the hyphenated text length of a UUID, and no letter may be lower case.
    EXPECT_EQ(stored->size(), 36u);
    EXPECT_TRUE(std::none_of(stored->begin(), stored->end(), [](unsigned char c) {
        return std::islower(c);
    })) << *stored;
    for (const auto& event : events)
        EXPECT_EQ(event["uid"], pf::Value(*stored)) << event.description();
    EXPECT_EQ(next->vantorSessionIdentifier(), *stored);
}

TEST_F(AFXAnalyticsTrackerTest, DeferredEventsWaitInTheDefaults) {
    auto tracker = makeTracker();
    tracker->setEnabled(true);
    tracker->deferEventWithParameters(pf::Dictionary{{"ec", "first"}});
    // A missing dictionary adds nothing: only two entries reach the defaults.
    tracker->deferEventWithParameters(std::nullopt);
    tracker->deferEventWithParameters(pf::Dictionary{{"ec", "second"}});
    EXPECT_EQ(afx_standardUserDefaults()->arrayForKey(AFXAnalyticsDeferredQueueKey)->size(), 2u);
    tracker->sendDeferredEvents();
    // Sending removes the key itself, not just its entries.
    EXPECT_FALSE(afx_standardUserDefaults()->arrayForKey(AFXAnalyticsDeferredQueueKey));
    const auto events = eventsUpTo(tracker, 2);
    ASSERT_EQ(events.size(), 2u);
    std::set<std::string> categories;
    // Arrival order is not checked, only the set of categories.
    for (const auto& event : events) categories.insert(std::string(event["ec"].stringView()));
    EXPECT_EQ(categories, (std::set<std::string>{"first", "second"}));
}

TEST_F(AFXAnalyticsTrackerTest, MeasurementProtocolTextsAndTheRequestQueue) {
    auto tracker = makeTracker("Tidewell & Co");
    // Spaces become "%20" and "&" becomes "%26", so the name cannot split a query parameter.
    EXPECT_EQ(tracker->applicationName(), "Tidewell%20%26%20Co");
    const std::string text = tracker->requestStringForDictionary({{"t", "event"}, {"el", "a&b"}}, "UA-1-1");
    // The request text starts with the protocol version, the GAID as "tid", the encoded name and
    // "av", carries "cid" from userIdentifier and escaped parameter values, and ends with
    // systemInfo.
    EXPECT_NE(text.find("/collect?v=1&tid=UA-1-1&an=Tidewell%20%26%20Co&av="), std::string::npos) << text;
    EXPECT_NE(text.find("&cid=" + tracker->userIdentifier()), std::string::npos);
    EXPECT_NE(text.find("&el=a%26b"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(tracker->systemInfo()));
    EXPECT_EQ(tracker->analyticsGAID(), tracker->analyticsGAID());
    afx_standardUserDefaults()->setObject("UA-CUSTOM-9", AFXAnalyticsCustomGAIDKey);
    // The custom GAID is written after the tracker was made and still takes effect on the next
    // call.
    EXPECT_EQ(tracker->analyticsGAID(), "UA-CUSTOM-9");

    // One request at a time, in the order they were added.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> inFlight;
    // The sender only records each request and its completion. A request stays in flight until the
    // test calls the completion.
    tracker->setRequestSender([&](const pf::URLRequest& request, std::function<void()> completion) {
        std::lock_guard lock(mutex);
        inFlight.emplace_back(request.url().absoluteString(), std::move(completion));
    });
    auto waitFor = [&](std::size_t count) {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            {
                std::lock_guard lock(mutex);
                if (inFlight.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    tracker->addSendingRequest(pf::URLRequest(*pf::URL::fromString("https://ga.example/1")));
    tracker->addSendingRequest(pf::URLRequest(*pf::URL::fromString("https://ga.example/2")));
    ASSERT_TRUE(waitFor(1));
    // The pause gives a second request time to start too early before the check that only one is
    // in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::function<void()> finishFirst;
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(inFlight.size(), 1u) << "the second waits for the first";
        EXPECT_EQ(inFlight[0].first, "https://ga.example/1");
        finishFirst = inFlight[0].second;
    }
    // The completion is called outside the lock, so the sender can take the mutex when the next
    // request is handed over.
    finishFirst();
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(inFlight[1].first, "https://ga.example/2");
}

TEST_F(AFXAnalyticsTrackerTest, DebugHookAndDuplicationTables) {
    auto tracker = makeTracker();
    std::vector<pf::Dictionary> heard;
    tracker->addDebugObserver([&](std::string_view name, const auto& from, const pf::Dictionary& userInfo) {
        EXPECT_EQ(name, "AnalyticsEvent");
        EXPECT_EQ(from, tracker);
        heard.push_back(userInfo);
    });
    tracker->debugEvent({{"t", "event"}}, "UA-1");
    // The sandbox starts without "ShowDebugMenu", so nothing is heard.
    EXPECT_TRUE(heard.empty()) << "only with the debug menu on";
    afx_standardUserDefaults()->setObject(true, AFXUserDefaultsShowDebugMenuKey);
    tracker->debugEvent({{"t", "appview"}}, "UA-1");
    tracker->debugEvent({{"t", "event"}, {"ec", "x"}}, "UA-1");
    // The appview hit is ignored even with the menu on, so only the event is heard.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["gaid"], pf::Value("UA-1"));
    EXPECT_EQ(heard[0]["ec"], pf::Value("x"));

    tracker->duplicateEventsForCategory("Installer", "UA-2");
    // An empty category is not recorded: the table below holds only "Installer".
    tracker->duplicateEventsForCategory("", "UA-3");
    tracker->duplicateViewsToGAID("UA-4");
    EXPECT_EQ(tracker->additionalIdentifiers(), (std::map<std::string, std::string>{{"Installer", "UA-2"}}));
    EXPECT_EQ(tracker->additionalViewsIdentifier(), "UA-4");
    tracker->stopDuplicatingEventsForCategory("Installer");
    tracker->stopDuplicatingViews();
    EXPECT_TRUE(tracker->additionalIdentifiers().empty());
    EXPECT_FALSE(tracker->additionalViewsIdentifier());
}

TEST_F(AFXAnalyticsTrackerTest, NewActiveIssuesAreReported) {
    auto tracker = makeTracker();
    tracker->setEnabled(true);
    auto coordinator = pf::make<TestMonitorsCoordinator>();
    tracker->observeMonitorsCoordinator(coordinator);
    auto disk = issue("disk-space");
    // The first set comes from no set at all, so disk-space is not reported.
    coordinator->setValueForKey(pf::Set{pf::Value(disk)}, "activeIssues");  // from none: not a change of issues
    // Only network is new and has an identifier. disk-space was already present, and the empty
    // identifier is skipped.
    coordinator->setValueForKey(pf::Set{pf::Value(disk), pf::Value(issue("network")), pf::Value(issue(""))}, "activeIssues");
    const auto events = eventsUpTo(tracker, 1);
    ASSERT_EQ(events.size(), 1u) << "only the new issue with an identifier";
    std::set<std::string> labels;
    for (const auto& event : events) {
        EXPECT_EQ(event["ec"], pf::Value("Dashboard"));
        EXPECT_EQ(event["ea"], pf::Value("First Launch Health"));
        EXPECT_EQ(event["ev"], pf::Value(1));
        labels.insert(std::string(event["el"].stringView()));
    }
    EXPECT_EQ(labels, (std::set<std::string>{"network"}));
    coordinator->setValueForKey(pf::Value(), "activeIssues");  // gone: not a change of issues either
    // The store was not cleared, so the count stays at one: removing the set reported nothing.
    EXPECT_EQ(eventsUpTo(tracker, 1).size(), 1u);
}

// The tracker is never enabled, so no hits leave it. Four threads spend 50 rounds each mixing
// writes and reads of the mutex-guarded screens, cached version and session identifier.
TEST_F(AFXAnalyticsTrackerTest, TrackingFromManyThreadsKeepsTheSharedValuesWhole) {
    auto tracker = makeTracker();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                tracker->trackView("screen-" + std::to_string(t));
                tracker->trackModalView("modal-" + std::to_string(t));
                (void)tracker->contentDescription();
                (void)tracker->applicationVersion();
                tracker->humanReadableValuesDidChange();
                (void)tracker->vantorSessionIdentifier();
                tracker->stopTrackingModalView();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // No thread's name may appear twice, so four entries are at most; the identifier must still be
    // a whole UUID.
    EXPECT_LE(tracker->modalScreens().size(), 4u);
    EXPECT_EQ(tracker->vantorSessionIdentifier().size(), 36u);
}

}  // namespace
