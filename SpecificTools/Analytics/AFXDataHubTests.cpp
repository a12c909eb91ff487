/*
 * Exercises the analytics senders against a shared local services store. Each data hub test clears
 * the store's recorded events, builds a hub that posts to the store's "/events", and reads back
 * what arrived through the store's admin view, while a capturing log sink shows what was logged.
 * Other tests check identity texts and run a launched probe over a private machine tree, with and
 * without root's rights. They also check that Mixpanel URLs carry percent-encoded Base64 and go
 * out only while enabled. Faults set on the store are cleared after each fixture test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/LogSink.h"
#include "Platform/System/Digest.h"
#include "Platform/System/Encoding.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Analytics/AFXAnalyticsTracker.h"
#include "SpecificTools/Analytics/AFXMixpanel.h"
#include "SpecificTools/Analytics/AFXMixpanelConfiguration.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

namespace {

// Messages are collected under a lock, because senders log from URL session callbacks while the
// test thread polls contains.
class CapturingSink : public pf::LogSink {
public:
    void write(const pf::LogRecord& record) override {
        std::lock_guard lock(mutex);
        messages.emplace_back(record.message);
    }
    // Matching by prefix spares the tests from predicting the formatted parameters or response.
    bool contains(std::string_view prefix) {
        std::lock_guard lock(mutex);
        for (const auto& message : messages) {
            if (message.starts_with(prefix)) return true;
        }
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// The events the store has received (the "event" objects of its admin view).
std::vector<pf::Dictionary> storedEvents(const afx::test::ServicesStore& store, std::size_t atLeast) {
    std::vector<pf::Dictionary> events;
    // Polls up to 3000 times at 10 ms, about 30 seconds, until at least atLeast events are stored;
    // with atLeast 0 the first read is returned, which is how tests check that nothing arrived.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        events.clear();
        const pf::Value answer = store.admin("GET", "/_events");
        for (const auto& entry : *(*answer.dictionary())["events"].array()) {
            pf::Dictionary event = *(*entry.dictionary())["event"].dictionary();
            // Stores the request's user agent under "(user agent)" so a test can compare it with
            // the identification's.
            event.set("(user agent)", (*entry.dictionary())["userAgent"]);
            events.push_back(std::move(event));
        }
        if (events.size() >= atLeast) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events;
}

class AFXDataHubTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        store = &afx::test::ServicesStore::shared();
        // Clearing first keeps events from earlier tests out of this test's counts.
        store->admin("DELETE", "/_events");
        identification = AFXAnalyticsIdentification::make("Tidewell & Co");
        hub = AFXDataHub::make(identification, AFXDataHubConfiguration::make(store->url("/events")));
    }
    // A fault left unused by a failing test would otherwise hit the next test's request.
    void TearDown() override { store->clearFaults(); }

    afx::test::ServicesStore* store = nullptr;
    pf::Ref<AFXAnalyticsIdentification> identification;
    pf::Ref<AFXDataHub> hub;
};

TEST_F(AFXDataHubTest, IdentityTexts) {
    EXPECT_EQ(AFXAnalyticsIdentification::userAgentStringFor("Quorix", "1.2", "x86_64"), "Quorix/1.2 (X11; Linux x86_64)");
    // Without screen sizes, both the screen and viewport sizes read "0x0".
    EXPECT_EQ(AFXAnalyticsIdentification::systemInfoFor(std::nullopt, "de-DE"), "&sr=0x0&vp=0x0&ul=de-DE");
    // Viewport sizes are rounded, so 800.4 gives 800 and 600.6 gives 601, while the screen sizes
    // pass through unchanged.
    EXPECT_EQ(AFXAnalyticsIdentification::systemInfoFor(AFXAnalyticsIdentification::ScreenSizes{1920, 1080, 800.4, 600.6}, "en"),
              "&sr=1920x1080&vp=800x601&ul=en");
    // Without a screen provider: 0x0, and the language of the environment.
    setenv("LANG", "fr_FR.UTF-8", 1);
    // LANG "fr_FR.UTF-8" becomes "fr-FR": the encoding suffix is dropped and the underscore turns
    // into a hyphen.
    EXPECT_EQ(identification->systemInfo(), "&sr=0x0&vp=0x0&ul=fr-FR");
    identification->setScreenSizesProvider([] { return AFXAnalyticsIdentification::ScreenSizes{100, 50, 10, 5}; });
    // Once a provider is set, the next systemInfo call reflects its sizes.
    EXPECT_EQ(identification->systemInfo(), "&sr=100x50&vp=10x5&ul=fr-FR");
    EXPECT_TRUE(identification->userAgentString().starts_with("Tidewell & Co/"));
    EXPECT_NE(identification->userAgentString().find("(X11; Linux "), std::string::npos);
    EXPECT_EQ(AFXAnalyticsIdentification::userIdentifierFor("", "ann"), pf::md5HexString(pf::Data::fromString("(null)ann")));
    // However it is derived, the identifier is an MD5 hex string of 32 characters.
    EXPECT_EQ(identification->userIdentifier().size(), 32u);
}

// A machine tree of the test's own (QUORIX_MACHINE_ROOT) below /tmp, so that every user can
// reach it: a machine id anyone may read, and a DMI serial number only root may read.
class MachineTree {
public:
    static constexpr const char* kMachineID = "0123456789abcdef0123456789abcdef";

    // mkdtemp creates a uniquely named folder with owner-only rights, so the root is opened to
    // 0755 for an unprivileged probe to enter.
    MachineTree() {
        std::string pattern = "/tmp/qx-machine-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::permissions(root_, std::filesystem::perms(0755));
        write("etc/machine-id", std::string(kMachineID) + "\n", 0444);
        // Root reads it whatever its mode; for anybody else it is closed.
        write("sys/class/dmi/id/product_serial", "ROOT-ONLY-SERIAL\n",
              ::getuid() == 0 ? 0400 : 0000);
    }
    ~MachineTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    // Sets every folder between the file and the root to 0755, so only the file's own mode decides
    // who may read it.
    void write(const std::string& relative, const std::string& text, int mode) {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        for (auto folder = path.parent_path(); folder != root_; folder = folder.parent_path())
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
        std::ofstream(path) << text;
        // The mode is applied after writing, so even a 0000 file can be created and filled.
        std::filesystem::permissions(path, std::filesystem::perms(mode));
    }

    std::filesystem::path root_;
};

// The probe's "name=value" lines, or nothing when it failed.
std::optional<std::map<std::string, std::string>> probeIdentity(
    const std::vector<std::string>& arguments) {
    // The probe runs as a separate process, so it reads the tree with its own rights, and with
    // "--uid" as another user; stderr is piped so that a failure can report it.
    pf::ProcessLaunch launch;
    launch.executable = QX_IDENTIFICATION_PROBE;
    launch.arguments = arguments;
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    const std::optional<pf::ProcessOutput> output = pf::Process::run(launch);
    if (!output || !output->termination.succeeded()) {
        ADD_FAILURE() << "the probe failed: "
                      << (output ? std::string(output->standardError.stringView()) : "not started");
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    std::string_view text = output->standardOutput.stringView();
    // Output is split on newlines; lines without '=' are ignored, and for a repeated name emplace
    // keeps the first value.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

// The user identifier is made of what every user can read: a fresh process computes the
// same machine identity as root and as an unprivileged user (run as "nobody" when the test
// has root's rights), and neither reads the serial number that only root may read.
TEST_F(AFXDataHubTest, TheUserIdentifierReadsNothingOnlyRootCanRead) {
    const MachineTree machine;
    setenv("QUORIX_MACHINE_ROOT", machine.root().c_str(), 1);
    // The expected value is derived from the tree's machine id alone, so a probe that also read
    // the serial number would not match.
    const std::string expected = KTSystemInfo::hardwareUUIDFromMachineID(MachineTree::kMachineID);
    ASSERT_FALSE(expected.empty());
    // There is always one run as the test's own user; a run as uid 65534 is added only when the
    // test has root's rights.
    std::vector<std::vector<std::string>> runs = {{}};
    if (::getuid() == 0)
        runs.push_back({"--uid", "65534"});
    for (const auto& arguments : runs) {
        const auto identity = probeIdentity(arguments);
        ASSERT_TRUE(identity);
        const std::string who = arguments.empty() ? "as the test's user" : "as nobody";
        EXPECT_EQ(identity->at("system-identifier"), expected) << who;
        // The check uses the login that the probe reports, so each run is compared with its own
        // user's identifier.
        EXPECT_EQ(identity->at("user-identifier"),
                  AFXAnalyticsIdentification::userIdentifierFor(expected, identity->at("login")))
            << who;
    }
}

TEST_F(AFXDataHubTest, PayloadIsTheIdentityThenTheEventsParameters) {
    // LANG would make the system info's "ul" "fr-FR"; the event's "it" must replace it.
    setenv("LANG", "fr_FR.UTF-8", 1);
    pf::Dictionary payload = hub->payloadForParameters({{"t", "event"}, {"ul", "it"}});
    EXPECT_EQ(payload["an"], pf::Value("Quorix"));
    EXPECT_EQ(payload["av"], pf::Value("1.9.8"));
    EXPECT_EQ(payload["sr"], pf::Value("0x0"));
    EXPECT_EQ(payload["ul"], pf::Value("it")) << "the event's parameter wins";
    // No UID default is set yet, so the key must be absent rather than empty.
    EXPECT_FALSE(payload.contains(pf::Value("quorix_uid")));
    // "mac" is present exactly when the machine yields an address, so the test holds on machines
    // without one.
    EXPECT_EQ(payload.contains(pf::Value("mac")), !hub->mac().empty());

    afx_standardUserDefaults()->setObject("uid-42", AFXDataHubUIDKey);
    hub->setAppName("Tidewell");
    payload = hub->payloadForParameters({{"an", "Override"}});
    EXPECT_EQ(payload["quorix_uid"], pf::Value("uid-42"));
    EXPECT_EQ(payload["an"], pf::Value("Override"));
}

TEST_F(AFXDataHubTest, EventArrivesAtTheStore) {
    auto sink = std::make_shared<CapturingSink>();
    // The registration is held for the whole test, so the sink keeps receiving messages.
    auto registration = pf::Log::addSink(sink);
    hub->setAppName("Tidewell");
    // A string, a number and a boolean check that each value keeps its JSON type at the store.
    hub->trackEventWithParameters({{"t", "event"}, {"ec", "Installer"}, {"ev", 3}, {"ni", true}});
    const auto events = storedEvents(*store, 1);
    ASSERT_EQ(events.size(), 1u);
    const pf::Dictionary& event = events[0];
    EXPECT_EQ(event["ec"], pf::Value("Installer"));
    EXPECT_EQ(event["ev"], pf::Value(3));
    EXPECT_EQ(event["ni"], pf::Value(true));
    EXPECT_EQ(event["an"], pf::Value("Tidewell"));
    EXPECT_EQ(event["vp"], pf::Value("0x0"));
    EXPECT_EQ(event["(user agent)"], pf::Value(identification->userAgentString()));
    // The store can record the event before the completion handler logs, so the log is polled on
    // its own.
    for (int attempt = 0; attempt < 3000 && !sink->contains("[Data Hub] Did send event"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sink->contains("[Data Hub] Did send event with parameters"));
}

TEST_F(AFXDataHubTest, AFailedAnswerIsLoggedAndTheEventIsGone) {
    auto sink = std::make_shared<CapturingSink>();
    auto registration = pf::Log::addSink(sink);
    // The next POST to "/events" is answered once with status 302, which the hub logs as a
    // failure.
    store->setFault(R"({"path":"/events","kind":"status","status":302,"times":1})");
    hub->trackEventWithParameters({{"t", "event"}});
    for (int attempt = 0; attempt < 3000 && !sink->contains("[Data Hub] Failed"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sink->contains("[Data Hub] Failed to send event with response:"));
    // A single read of the store shows the failed event was neither kept nor sent again.
    EXPECT_TRUE(storedEvents(*store, 0).empty()) << "no retry";
    // Values without JSON form drop the event without a request.
    hub->trackEventWithParameters({{"t", "event"}, {"when", pf::Date(0)}});
    // flush waits until the undated send has run, so the empty store proves the drop rather than a
    // send not yet made.
    hub->flush();
    EXPECT_TRUE(storedEvents(*store, 0).empty());
}

TEST(AFXMixpanelConfigurationTest, Base64InTheQueryIsPercentEncoded) {
    auto configuration = AFXMixpanelConfiguration::make("tok", *pf::URL::fromString("https://mp.example/track/"));
    // "~~~" and "???" give Base64 with "+" and "/"; the length gives "=" padding.
    auto url = configuration->makeRequestURLWithEvent("launch", {{"a", "~~~?\?\?>>>"}});
    ASSERT_TRUE(url);
    const std::string text = url->absoluteString();
    ASSERT_TRUE(text.starts_with("https://mp.example/track/?data=")) << text;
    const std::string encoded = text.substr(text.find("data=") + 5);
    // Once percent-encoded, no raw "+", "/" or "=" may remain in the query value.
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
    // Undoes the layers in reverse order: percent-decoding, then Base64, then JSON.
    const auto json = pf::base64Decode(pf::URL::percentDecode(encoded));
    ASSERT_TRUE(json);
    const pf::Value decoded = KTJSONObjectWithText(json->stringView());
    ASSERT_TRUE(decoded.dictionary());
    EXPECT_EQ((*decoded.dictionary())["event"], pf::Value("launch"));
    EXPECT_EQ((*(*decoded.dictionary())["properties"].dictionary())["token"], pf::Value("tok"));
    EXPECT_EQ((*(*decoded.dictionary())["properties"].dictionary())["a"], pf::Value("~~~?\?\?>>>"));
}

}  // namespace

namespace {

TEST(AFXMixpanelTest, EventsReachTheTrackCallOnlyWhileEnabled) {
    auto& store = afx::test::ServicesStore::shared();
    store.admin("DELETE", "/_events");
    auto mixpanel = AFXMixpanel::make(AFXAnalyticsIdentification::make("Tidewell"),
                                      AFXMixpanelConfiguration::make("tok", store.url("/track/")));
    // Waits up to 60 seconds for the completion and returns what it reported.
    auto send = [&](const pf::Dictionary& properties) {
        std::promise<bool> promise;
        mixpanel->trackEvent("launch", properties, [&](bool sent) { promise.set_value(sent); });
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    };
    // The sender is still disabled here, so this callback must never run.
    mixpanel->trackEvent("off", {}, [](bool) { ADD_FAILURE() << "sent while disabled"; });
    mixpanel->setEnabled(true);
    // Properties whose Base64 holds "+", "/" and "=": they arrive only percent-encoded.
    EXPECT_TRUE(send({{"a", "~~~?\?\?>>>"}}));
    // One forced 200 answer that the sender must still count as not sent, because of its body.
    store.setFault(R"({"path":"/track/","kind":"status","status":200,"times":1})");
    EXPECT_FALSE(send({})) << "a body other than \"1\" is a failure";
    store.clearFaults();
    const pf::Value answer = store.admin("GET", "/_events");
    // Only the first, successful send is expected among the stored events.
    ASSERT_EQ((*answer.dictionary())["count"], pf::Value(1));
    const pf::Value& tracked = (*(*(*answer.dictionary())["events"].array())[0].dictionary())["event"];
    const pf::Dictionary& properties = *(*(*tracked.dictionary())["track"].dictionary())["properties"].dictionary();
    EXPECT_EQ(properties["a"], pf::Value("~~~?\?\?>>>"));
    EXPECT_EQ(properties["token"], pf::Value("tok"));
}

}  // namespace
